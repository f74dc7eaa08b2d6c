#!/usr/bin/env bash
# The idle-CPU benchmark of the key threads for the Windows build, under Wine: with the hotkey,
# watcher and push-to-talk threads running (a key bound), without them, and with threads that
# only sleep on the same intervals. Besides the program's own CPU time it reports what the Wine
# server spent over the same period, since a key-state query of the Windows build may be a
# request to that server.
# Usage: tools/bench/idle_cpu_wine.sh <bench_overlay_idle.exe> [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=$1
seconds=${2:-10}
export WINEPREFIX="$root/build/win64/wineprefix"
wineserver=/usr/lib/wine/wineserver
# The server of this prefix (others may run for other prefixes) works in a folder named after
# the prefix's device and inode.
server_ms() {
  local dir pid
  dir=/tmp/.wine-$(id -u)/server-$(printf '%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
  for pid in $(pgrep -u "$(id -u)" -x wineserver); do
    if [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$dir" ]; then
      awk -v hz="$(getconf CLK_TCK)" '{ printf "%.0f", ($14 + $15) * 1000 / hz }' "/proc/$pid/stat"
      return
    fi
  done
  echo 0
}
for mode in none threads sleeps; do
  coproc RUN { "$root/scripts/wine-run" "$bench" "$mode" "$seconds"; }
  run_pid=$RUN_PID  # bash unsets RUN_PID once the coprocess has ended
  before=0
  while IFS= read -r line <&"${RUN[0]}"; do
    case $line in
      *": measuring "*) before=$(server_ms) ;;
      *) echo "$line"; echo "$mode: wineserver $(( $(server_ms) - before )) ms CPU in the same period" ;;
    esac
  done
  wait "$run_pid" || true
done
