#!/usr/bin/env bash
# The 3-D skin preview in Chromium on SwiftShader: species choice to first frame, colour change to frame.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f build/frontend/index.html ] || npx --no-install vite build --logLevel warn
node tools/bench/skin-preview.mjs
