#!/usr/bin/env bash
# Level 4: page tests (Playwright driving Debian's Chromium) against the built page, served with
# the launcher's security policy.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -f build/frontend/index.html ]; then
  npm run build --silent
fi
node --test --test-concurrency=1 tests/pages/
