#!/usr/bin/env bash
# CPU time of the overlay and push-to-talk key threads over 10 s of idling with a key bound,
# against the same program with the threads not started (the build made by `make bench`).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/linux}
cmake --build "$build" --target bench_overlay_idle >/dev/null
tools/bench/idle_cpu.sh "$build/bench_overlay_idle" 10
