#!/usr/bin/env bash
# Level 1 and 2 on Windows: the cross-built OS seam, feature code and their tests, run under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
export WINEPREFIX="$PWD/build/win64/wineprefix"
wineserver=/usr/lib/wine/wineserver

cmake --preset win64 >/dev/null
cmake --build --preset win64

# Everything but the system's own DLLs is linked in statically (-static): a test executable that
# imports another DLL (libstdc++, libwinpthread, ...) would not run on a clean Windows.
allowed=" kernel32.dll user32.dll advapi32.dll shell32.dll bcrypt.dll winhttp.dll crypt32.dll msvcrt.dll \
ws2_32.dll ole32.dll oleaut32.dll gdi32.dll shlwapi.dll secur32.dll ntdll.dll dcomp.dll dwmapi.dll "
foreign=0
for exe in build/win64/*.exe; do
  [ -e "$exe" ] || continue
  for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}'); do
    case "$allowed" in
      *" $dll "*) ;;
      *) echo "$exe imports $dll, which is not a system DLL"; foreign=1 ;;
    esac
  done
done
[ "$foreign" -eq 0 ]

# Wine runs with its null display driver (see scripts/wine-run), so no X server is needed. A
# wineserver left from an earlier run is stopped before the tests and again after them.
"$wineserver" -k 2>/dev/null || true
trap '"$wineserver" -k 2>/dev/null || true' EXIT
ctest --preset win64
