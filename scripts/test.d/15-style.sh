#!/usr/bin/env bash
# Level 1.5: one style for the C++ under src/, app_context/ and tests/. clang-format finds nothing
# to change (.clang-format) and clang-tidy's identifier naming (.clang-tidy) fires nowhere: on the
# Linux build's sources (fuzz targets included), then on the Windows-only sources with the
# mingw-w64 headers. The compile databases come from configure-only build folders of their own.
# `scripts/test.d/15-style.sh --fix` formats the tree in place instead of checking it.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=${STYLE_JOBS:-4}

mapfile -t sources < <(find src app_context tests \( -name '*.cpp' -o -name '*.h' \) -type f | sort)
if [ "${1:-}" = --fix ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi

echo "style: clang-format on ${#sources[@]} files"
printf '%s\0' "${sources[@]}" | nice -n 10 xargs -0 -n 20 -P "$jobs" clang-format --dry-run --Werror

echo "style: configuring the compile databases"
CC=clang CXX=clang++ nice -n 10 cmake -S . -B build/style -G Ninja -DZORAVIN_FUZZ=ON >/dev/null
nice -n 10 cmake -S . -B build/style-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
# Headers that the build generates (the WebView2 test stubs) are made; nothing else is built.
for build in build/style build/style-win64; do
  mapfile -t headers < <(ninja -C "$build" -t targets all | sed -n 's/^\([^:]*\.h\): CUSTOM_COMMAND$/\1/p')
  [ ${#headers[@]} -eq 0 ] || nice -n 10 ninja -C "$build" "${headers[@]}" >/dev/null
done

project="^$root/(src|app_context|tests)/"
tidy() {
  local log status=0
  log=$(mktemp)
  nice -n 10 run-clang-tidy -quiet -j "$jobs" -header-filter "$project" "$@" >"$log" 2>&1 || status=1
  grep -v -e '^clang-tidy-[0-9]* ' -e ' generated\.$' -e '^Suppressed ' -e '^Use -header-filter' "$log" || true
  rm -f "$log"
  return "$status"
}

echo "style: clang-tidy identifier naming (Linux build)"
status=0
tidy -p build/style "$project" || status=1

# The Windows-only files: in the cross build's database but not the Linux one. clang reads the
# cross compiler's command lines with the mingw-w64 target and its C++ library headers.
mapfile -t windows_only < <(python3 - "$root" <<'PY'
import json, re, sys
root = sys.argv[1]
def files(build):
    with open(f"{root}/{build}/compile_commands.json") as f:
        return {e["file"] for e in json.load(f)}
pattern = re.compile("^" + re.escape(root) + "/(src|app_context|tests)/")
for name in sorted(files("build/style-win64") - files("build/style")):
    if pattern.match(name):
        print("^" + re.escape(name) + "$")
PY
)
if [ ${#windows_only[@]} -gt 0 ]; then
  echo "style: clang-tidy identifier naming (${#windows_only[@]} Windows-only files)"
  extra=(-extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-nostdinc++)
  for dir in $(echo | x86_64-w64-mingw32-g++ -E -x c++ - -v 2>&1 |
               sed -n '/#include <...> search starts here/,/End of search list/p' | grep '^ /.*c++'); do
    extra+=("-extra-arg=-isystem$(readlink -f "$dir")")
  done
  tidy -p build/style-win64 "${extra[@]}" "${windows_only[@]}" || status=1
fi
exit "$status"
