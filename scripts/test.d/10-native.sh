#!/usr/bin/env bash
# Level 1 and 2: native unit tests on the simulated OS and contract tests of the Linux OS, the
# same suites again under ThreadSanitizer (a data race fails the level), and the check that the
# product launcher has nothing of the test build in it.
set -euo pipefail
cd "$(dirname "$0")/../.."
ctest --preset linux
scripts/build --tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --preset linux-tsan
bash tests/product/product_check.sh
