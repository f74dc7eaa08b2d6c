#!/usr/bin/env bash
# Runs the idle-CPU benchmark of the key threads on a private Xvfb display: with the
# hotkey, watcher and push-to-talk threads running (a key bound), without them, and with three
# threads that only sleep on the same intervals (the wake-ups' own cost on this machine).
# Usage: tools/bench/idle_cpu.sh <bench_overlay_idle binary> [seconds]
set -euo pipefail
bench=$1
seconds=${2:-10}
fd_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$fd_file"' EXIT
for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$fd_file")"
"$bench" none "$seconds"
"$bench" threads "$seconds"
"$bench" sleeps "$seconds"
