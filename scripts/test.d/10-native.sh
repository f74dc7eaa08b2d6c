#!/usr/bin/env bash
# Level 1 and 2: native unit tests on the simulated OS and contract tests of the Linux OS.
set -euo pipefail
cd "$(dirname "$0")/../.."
ctest --preset linux
