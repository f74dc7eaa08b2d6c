#!/usr/bin/env bash
# The map page in Chromium while panning and zooming with 100 moving friends: frames per second and the longest task.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f build/frontend/index.html ] || npx --no-install vite build --logLevel warn
node tools/bench/map-frames.mjs
