#!/usr/bin/env bash
# CPU time of the overlay and push-to-talk key threads over 10 s of idling with a key bound:
# a program running only those threads against the same program with the threads not started
# (the Linux build, then the Windows build under Wine), then the real launcher (whole process,
# and its own threads apart from the toolkit's).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/linux}
cmake --build "$build" --target bench_overlay_idle >/dev/null
tools/bench/idle_cpu.sh "$build/bench_overlay_idle" 10
# The Windows build's threads under Wine, with what its Wine server spends for them.
cmake --preset win64 >/dev/null
cmake --build --preset win64 --target bench_overlay_idle >/dev/null
tools/bench/idle_cpu_wine.sh build/win64/bench_overlay_idle.exe 10
# The launcher is driven through WebDriver, which only its test build accepts.
scripts/build --test-launcher >/dev/null
node tools/bench/launcher-idle-cpu.mjs 10
