#!/usr/bin/env bash
# CPU time with the overlay visible (all six widgets, the position moving) against the same time
# with it hidden, in the launcher and in Chromium's software path showing the same built page, and
# what the visible overlay adds in each.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The launcher is driven through WebDriver, which only its test build accepts.
scripts/build --test-launcher >/dev/null
[ -f build/frontend/index.html ] || npx --no-install vite build --logLevel warn
node tools/bench/overlay-cpu.mjs 30
