#!/usr/bin/env bash
# Start to first paint of the launcher against a Chromium process showing the same built page.
set -euo pipefail
cd "$(dirname "$0")/../.."
node tools/bench/first-paint.mjs
