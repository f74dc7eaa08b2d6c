#!/usr/bin/env bash
# Level 1.5: one style for the C++ under src/, app_context/ and tests/. clang-format finds nothing
# to change (.clang-format) and clang-tidy's identifier naming (.clang-tidy) fires nowhere, in the
# Linux sources and in the Windows-only ones. The compile databases come from configure-only build
# folders of their own (build/style, build/style-win64), so the level needs no earlier build.
# `scripts/test.d/15-style.sh --fix` formats the tree in place instead of checking it.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd -P)
jobs=${STYLE_JOBS:-$(nproc)}

mapfile -t sources < <(find src app_context tests \( -name '*.cpp' -o -name '*.h' \) -type f | sort)
if [ "${1:-}" = --fix ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi

echo "style: clang-format on ${#sources[@]} files"
printf '%s\0' "${sources[@]}" | nice -n 10 xargs -0 -n 20 -P "$jobs" clang-format --dry-run --Werror

echo "style: configuring the compile databases"
# Compiler warnings are the build levels' concern (they build with -Werror under CI); here they
# would only turn into clang-tidy errors of their own, whatever the checks say.
CC=clang CXX=clang++ nice -n 10 cmake -S . -B build/style -G Ninja -DZORAVIN_WERROR=OFF >/dev/null
nice -n 10 cmake -S . -B build/style-win64 -G Ninja -DZORAVIN_WERROR=OFF -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
# Headers that the build generates (the WebView2 test stubs) are made; nothing else is built.
for build in build/style build/style-win64; do
  mapfile -t headers < <(ninja -C "$build" -t targets all | sed -n 's/^\([^:]*\.h\): CUSTOM_COMMAND$/\1/p')
  [ ${#headers[@]} -eq 0 ] || nice -n 10 ninja -C "$build" "${headers[@]}" >/dev/null
done

# Each source file once: the Linux build's files with its command lines, the Windows-only files
# with the cross build's (clang reads them with the mingw-w64 target and its C++ library
# headers), and files of neither (the fuzz targets) with command lines clang-tidy infers from
# their neighbours in the Linux build.
db_files() { grep -o '"file": *"[^"]*"' "$1/compile_commands.json" | sed 's/^"file": *"\(.*\)"$/\1/' | xargs -r realpath -m | sort -u; }
windows_only=$(comm -13 <(db_files build/style) <(db_files build/style-win64))
mapfile -t groups < <(find "$root/src" "$root/app_context" "$root/tests" -name '*.cpp' -type f -print0 | xargs -0 realpath | sort |
  while read -r path; do
    if grep -qxF "$path" <<<"$windows_only"; then echo "windows $path"; else echo "linux $path"; fi
  done)
mingw="--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++"
for dir in $(echo | x86_64-w64-mingw32-g++ -E -x c++ - -v 2>&1 |
             sed -n '/#include <...> search starts here/,/End of search list/p' | grep '^ /.*c++'); do
  mingw+=" --extra-arg=-isystem$(readlink -f "$dir")"
done
# The clone's own path is matched literally, whatever characters it holds.
root_pattern=$(printf '%s' "$root" | sed 's/[][\\.*^$(){}+?|]/\\&/g')
export STYLE_MINGW_ARGS=$mingw STYLE_HEADERS="^$root_pattern/(src|app_context|tests)/"
echo "style: clang-tidy identifier naming on ${#groups[@]} files"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# shellcheck disable=SC2016 # expanded by the inner shell
printf '%s\n' "${groups[@]}" | nice -n 10 xargs -P "$jobs" -L 1 bash -c '
  if [ "$0" = windows ]; then build=build/style-win64; extra=($STYLE_MINGW_ARGS); else build=build/style; extra=(); fi
  clang-tidy -p "$build" --quiet --header-filter="$STYLE_HEADERS" "${extra[@]}" "$1"
' >"$log" 2>&1 || status=1
grep -v -e ' generated\.$' -e '^Suppressed ' -e '^Use -header-filter' "$log" || true
exit "$status"
