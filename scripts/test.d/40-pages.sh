#!/usr/bin/env bash
# Level 4: page tests (Playwright driving Debian's Chromium) against the built page, served with
# the launcher's security policy. Test files run side by side (scripts/test-files).
# lane: display
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -f build/frontend/index.html ]; then
  npm run build --silent
fi
scripts/test-files tests/pages/
