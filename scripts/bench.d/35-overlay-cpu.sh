#!/usr/bin/env bash
# CPU time of the launcher's processes over 30 s with the overlay visible (all six widgets, the
# position moving) against 30 s with it hidden, and what the visible overlay adds.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The launcher is driven through WebDriver, which only its test build accepts.
scripts/build --test-launcher >/dev/null
node tools/bench/overlay-cpu.mjs 30
