#!/usr/bin/env bash
# Level 5: whole-program tests of the real launcher (its test build) under Xvfb, driven through
# WebKitWebDriver, and its start and close under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build --test-launcher
scripts/build --tsan-launcher
node --test --test-concurrency=1 tests/program/
