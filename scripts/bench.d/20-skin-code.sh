#!/usr/bin/env bash
# Skin-code encode and decode times (the build of the linux preset made by `make bench`).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/linux}
cmake --build "$build" --target bench_skin_code >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench_skin_code" --benchmark_min_time=0.2 --benchmark_out="$out" --benchmark_out_format=json
node tools/bench/skin-code-summary.mjs "$out"
