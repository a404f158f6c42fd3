#!/usr/bin/env bash
# The zip a user downloads, tested as that user gets it: made by cpack from the build,
# unpacked into an empty folder and started in a Wine prefix made for this run only.
#
#   package_test.sh <build folder> <work folder> <wine> <objdump> <window test>
#
# 1. Every .exe and .dll in the zip imports only DLLs the zip ships beside the programs
#    or Windows itself provides (the list below), and Wine has each of the latter.
# 2. korvane.exe is a GUI program with its icon, korvane-check.exe a console program.
#    korvane-check.exe analyses a JPEG under a German name and re-encodes a TIFF (with the
#    engine's own libtiff; no Qt).
# 3. The window's end-to-end test (<window test>) drives korvane.exe in Xvfb.
set -euo pipefail

readonly build=$1 wine=$3 objdump=$4 window_test=$5
work=$2

log() { echo "package: $*"; }
fail() {
  echo "package: FAILED: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# --- the zip -----------------------------------------------------------------------

cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
zip=$(find "$work/cpack" -maxdepth 1 -name 'Korvane-*-windows-x86_64.zip')
[[ -f "$zip" ]] || fail "cpack made no zip"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
root=$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d)
bin=$root/bin
[[ -f "$bin/korvane.exe" && -f "$bin/korvane-check.exe" ]] || fail "the zip has no bin/korvane.exe and bin/korvane-check.exe"
log "$(basename "$zip"): $(du -sh "$zip" | cut -f1), $(find "$root" -type f | wc -l) files"

# --- imports -----------------------------------------------------------------------

# What every Windows x86-64 since Windows 10 has in System32, as far as Korvane, Qt and
# MinGW's runtime use it.
readonly windows_dlls="api-ms-win-core-synch-l1-2-0.dll api-ms-win-core-winrt-l1-1-0.dll
  api-ms-win-core-winrt-string-l1-1-0.dll advapi32.dll authz.dll comdlg32.dll d3d9.dll dwmapi.dll gdi32.dll
  imm32.dll kernel32.dll msvcrt.dll netapi32.dll ole32.dll oleaut32.dll setupapi.dll
  shell32.dll shlwapi.dll user32.dll userenv.dll uxtheme.dll version.dll winmm.dll
  ws2_32.dll wtsapi32.dll mpr.dll dxgi.dll d3d11.dll shcore.dll"

export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
"$wine" wineboot --init >/dev/null 2>&1 || fail "Wine could not make a fresh prefix"
system32=$WINEPREFIX/drive_c/windows/system32

shipped=$(find "$bin" -maxdepth 1 -iname '*.dll' -printf '%f\n' | tr 'A-Z' 'a-z')
checked=0
while IFS= read -r -d '' file; do
  while read -r dll; do
    lower=$(tr 'A-Z' 'a-z' <<<"$dll")
    if grep -qxF "$lower" <<<"$shipped"; then
      continue
    fi
    grep -qw -- "$lower" <<<"$windows_dlls" || fail "${file#"$root"/} imports $dll: neither in the zip nor part of Windows"
    # An API set (api-ms-win-*) is a name the loader maps to a system DLL, not a file.
    [[ "$lower" == api-ms-win-* || -n "$(find "$system32" -maxdepth 1 -iname "$lower")" ]] ||
      fail "${file#"$root"/} imports $dll, which Wine lacks"
  done < <("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
  checked=$((checked + 1))
done < <(find "$root" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
log "imports of $checked programs and DLLs: each shipped or part of Windows"

# --- the programs ------------------------------------------------------------------

subsystem() { "$objdump" -p "$1" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//p'; }
[[ "$(subsystem "$bin/korvane.exe")" == "(Windows GUI)" ]] || fail "korvane.exe is not a GUI program: $(subsystem "$bin/korvane.exe")"
[[ "$(subsystem "$bin/korvane-check.exe")" == "(Windows CUI)" ]] || fail "korvane-check.exe is not a console program"
# The icon Explorer shows: one group with every image of resources/icon.ico.
resources=$("${objdump%objdump}windres" -J coff -O rc -i "$bin/korvane.exe")
images=$(identify "$(dirname "$0")/../../resources/icon.ico" | wc -l)
grep -q 'RT_GROUP_ICON' <<<"$resources" || fail "korvane.exe has no icon group"
(($(grep -c 'RT_ICON \*/' <<<"$resources") == images)) || fail "korvane.exe does not hold the $images images of icon.ico"
log "korvane.exe: a GUI program with the $images icon images; korvane-check.exe: a console program"

# --- korvane-check.exe -------------------------------------------------------------

# The stream of a program that Wine runs, without its carriage returns.
run_windows() {
  env -u DISPLAY -u WAYLAND_DISPLAY "$wine" "$@" | tr -d '\r'
}

fixtures="$work/Bilder für den Druck"
mkdir -p "$fixtures"
convert -size 600x400 gradient:navy-orange -units PixelsPerInch -density 72 "$fixtures/Größe 72 dpi.jpg"
convert -size 600x400 gradient:navy-orange -units PixelsPerInch -density 72 -compress lzw "$fixtures/Scan 72 dpi.tif"

status=0
out=$(run_windows "$bin/korvane-check.exe" "$fixtures/Größe 72 dpi.jpg") || status=$?
((status == 1)) || fail "korvane-check.exe on a 72 DPI JPEG ended with $status, not 1: $out"
grep -qF "Größe 72 dpi.jpg" <<<"$out" || fail "korvane-check.exe did not name the file: $out"
grep -qF "Bildbreite: 21.17 cm, 600 Pixel, 72 DPI" <<<"$out" || fail "korvane-check.exe misread the width: $out"
grep -qF "Diese Datei hat keine Druckqualität" <<<"$out" || fail "korvane-check.exe gave no verdict: $out"
log "korvane-check.exe: 72 DPI JPEG under a German name falls short (status 1)"

out=$(run_windows "$bin/korvane-check.exe" --convert "$fixtures/Scan 300 dpi.png" "$fixtures/Scan 72 dpi.tif" 2>&1) ||
  fail "korvane-check.exe could not re-encode a TIFF as PNG: $out"
status=0
out=$(run_windows "$bin/korvane-check.exe" "$fixtures/Scan 300 dpi.png") || status=$?
((status == 0)) || fail "the PNG re-encoded from a TIFF does not pass ($status): $out"
[[ "$(identify -format '%w %h' "$fixtures/Scan 300 dpi.png")" == "600 400" ]] ||
  fail "the re-encoded PNG is not 600 x 400"
log "korvane-check.exe: a TIFF re-encoded as a 300 DPI PNG by the engine's libtiff"
wineserver -k 2>/dev/null || true  # this run's own prefix

# --- the window --------------------------------------------------------------------

bash "$window_test" "$bin/korvane.exe" "$work/window" "$wine"
log "passed"
