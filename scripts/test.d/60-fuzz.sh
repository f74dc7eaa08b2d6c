#!/usr/bin/env bash
# Level 6: every libFuzzer target for a short, bounded run (clang); a crash fails the level.
set -euo pipefail
cd "$(dirname "$0")/../.."
FUZZ_SECONDS=${FUZZ_SECONDS:-30} scripts/fuzz
