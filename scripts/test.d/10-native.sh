#!/usr/bin/env bash
# Level 1 and 2: native unit tests on the simulated OS and contract tests of the Linux OS, and the
# check that the product launcher has nothing of the test build in it.
set -euo pipefail
cd "$(dirname "$0")/../.."
ctest --preset linux
bash tests/product/product_check.sh
