#!/usr/bin/env bash
# PSK mesh parse time and peak memory, a million faces, in Node and in Chromium.
set -euo pipefail
cd "$(dirname "$0")/../.."
node tools/bench/psk-parse.mjs
