#!/usr/bin/env bash
# Level 5: whole-program tests of the real launcher (its test build) under Xvfb, driven through
# WebKitWebDriver, and its start and close under ThreadSanitizer. Test files run side by side, each
# on X displays of its own (scripts/test-files); the builds only need CPU time, so they run under nice.
# lane: display
set -euo pipefail
cd "$(dirname "$0")/../.."
nice -n 10 scripts/build --test-launcher
nice -n 10 scripts/build --tsan-launcher
scripts/test-files tests/program/
