#!/usr/bin/env bash
# Level 5: whole-program tests of the real launcher under Xvfb, driven through WebKitWebDriver.
set -euo pipefail
cd "$(dirname "$0")/../.."
node --test --test-concurrency=1 tests/program/
