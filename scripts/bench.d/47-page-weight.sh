#!/usr/bin/env bash
# Gzip size of the JavaScript the sign-in screen loads (the built page in Chromium), against the goal.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f build/frontend/index.html ] || npx --no-install vite build --logLevel warn
node tools/bench/page-weight.mjs 60
