#!/usr/bin/env bash
# CPU time of the launcher's processes over 10 s with the voice page open against 10 s on the
# home page, signed in with the position stream running.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The launcher is driven through WebDriver, which only its test build accepts.
scripts/build --test-launcher >/dev/null
node tools/bench/voice-page-cpu.mjs 10
