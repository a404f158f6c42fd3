#!/usr/bin/env bash
# The real korvane in a real X server under a real window manager (openbox), driven with
# real input (xdotool): finds its window, checks title and sizes, analyses and converts
# files (a print shop's CMYK TIFF into TIFF among them), reads names off the screen (tesseract), cancels conversions onto an existing file
# with the mouse and with Escape, and ends the program in the middle of one, through
# "Datei" -> "Exit" and, started again, through the close box. Saves a screenshot of
# every step.
#
#   window_e2e.sh <path to korvane> <folder for the screenshots and logs>
#
# Exits 77 (skipped) when Xvfb, openbox or tesseract is not installed; scripts/deps
# installs them. Geometry is always read from the X server, in screen coordinates:
# the window manager puts a frame around each window and places it.
set -euo pipefail

readonly program=$1
readonly output=$2
readonly skipped=77
readonly inner_width=500
readonly inner_height=400

mkdir -p "$output"
work=$(mktemp -d)
own_pids=()

# The helpers that drive the window (the X server, the window manager, the program, the
# menus, the dialogs, the screen); they use `output`, `work` and `own_pids` from here.
# shellcheck source=window_driver.sh
source "$(dirname "$0")/window_driver.sh"

# --- conversions onto an existing file ----------------------------------------------

readonly target_folder="$work/Ziel"
readonly target="$target_folder/Grosses Bild 300.png"

# Starts converting the large picture, analysed in the first block, onto `target`.
start_conversion_onto_target() {
  cp "$target" "$work/target-before"
  click_inner 20 210  # button2
  answer_file_dialog "$target"
}

# The conversion has stopped: the progress window went, no message came, the target is
# byte for byte as it was with nothing beside it, and the window shows what it showed.
expect_cancelled() {
  local how=$1
  wait_until "the progress window to close after $how" 10 window_is_gone "$progress"
  progress=
  sleep 0.5
  find_other_window && fail "a window came up after $how: $(xdotool getwindowname "$other")"
  cmp -s "$target" "$work/target-before" || fail "the target changed after $how"
  local beside
  beside=$(ls -A "$target_folder")
  [[ "$beside" == "$(basename "$target")" ]] || fail "after $how the target's folder holds: $beside"
  photograph "$window" "$output/cancelled-$how.png" || fail "cannot photograph the window"
  (($(count_pixels "$output/cancelled-$how.png" 280 "$dark") == 0)) || fail "a new block is shown after $how"
  log "$how stopped the conversion: the target is as it was, nothing beside it ($output/cancelled-$how.png)"
}

# --- the test ----------------------------------------------------------------------

start_x_server
start_window_manager
start_korvane
check_title
check_fixed_size
measure_inner_area
save_screenshot

# A 72 DPI file falls short: its verdict is drawn in red, and button2 appears.
make_picture "$work/Bild mit 72 dpi.jpg" 72
click_inner 20 70  # button1
answer_file_dialog "$work/Bild mit 72 dpi.jpg"
expect_colour_in_row 170 red "$red" analysed.png

# Converting it shows the written file's green verdict below.
click_inner 20 210  # button2
answer_file_dialog "$work/Bild mit 300 dpi.jpg"
expect_colour_in_row 320 green "$green" converted.png
[[ -s "$work/Bild mit 300 dpi.jpg" ]] || fail "the converted file was not written"

# A print shop's CMYK TIFF at 72 DPI (with a CMYK profile where Ghostscript's is
# installed), converted to a .tif: green, and the written file is the source byte for
# byte but for the values of its two resolution fields (72/1 became 300/1).
readonly cmyk_source="$work/Druckvorlage CMYK.tif" cmyk_target="$work/Druckvorlage CMYK 300.tif"
cmyk_profile=()
[[ -f /usr/share/color/icc/ghostscript/default_cmyk.icc ]] &&
  cmyk_profile=(-profile /usr/share/color/icc/ghostscript/default_cmyk.icc)
convert -size 600x400 gradient:navy-orange -colorspace CMYK "${cmyk_profile[@]}" \
  -units PixelsPerInch -density 72 -compress lzw "$cmyk_source"
click_inner 20 70  # button1
answer_file_dialog "$cmyk_source"
expect_colour_in_row 170 red "$red" cmyk-analysed.png
click_inner 20 210  # button2
answer_file_dialog "$cmyk_target"
expect_colour_in_row 320 green "$green" cmyk-converted.png
(($(stat -c %s "$cmyk_source") == $(stat -c %s "$cmyk_target"))) || fail "the CMYK TIFF changed its size"
changed_bytes=$(cmp -l "$cmyk_source" "$cmyk_target" | wc -l || true)
((changed_bytes > 0 && changed_bytes <= 8)) || fail "$changed_bytes bytes of the CMYK TIFF changed, not those of 72/1 twice"
if command -v tiffcmp >/dev/null; then
  tiffcmp "$cmyk_source" "$cmyk_target" >/dev/null || fail "tiffcmp finds the CMYK TIFF's data or fields changed"
fi
log "the CMYK TIFF converted to TIFF shows green, $changed_bytes bytes changed (cmyk-converted.png)"

# A 300 DPI PNG passes: green in the first block, and the converted block of the file
# before is gone.
make_picture "$work/Druckfertig.png" 300
click_inner 20 70  # button1
answer_file_dialog "$work/Druckfertig.png"
expect_colour_in_row 170 green "$green" print-ready.png
(($(count_pixels "$output/print-ready.png" 280 "$dark") == 0)) || fail "the old converted block is still shown"
log "the old converted block is gone"

# Names that look like markup show as written, in the path line and in a message.
readonly markup_name="<big>Gross <i>schief.jpg"
make_picture "$work/$markup_name" 72
click_inner 20 70  # button1
answer_file_dialog "$work/$markup_name"
expect_colour_in_row 170 red "$red" markup-analysed.png
expect_text_in_row 110 "$markup_name" markup-name.png

printf 'kein Bild\n' >"$work/<big>kaputt.jpg"
click_inner 20 70  # button1
answer_file_dialog "$work/<big>kaputt.jpg"
# Titled "Korvane", like the progress window, which does not show for so small a file.
wait_until "the message" 20 find_progress_window
message=$progress
progress=
sleep 0.5
photograph "$message" "$output/markup-message.png"
message_text=$(read_text "$output/markup-message.png")
[[ "$message_text" == *"<big>kaputt.jpg"* ]] || fail "the message reads '$message_text' ($output/markup-message.png)"
log "the message names '<big>kaputt.jpg' as written ($output/markup-message.png)"
xdotool key Return
wait_until "the message to close" 10 window_is_gone "$message"

# A large picture: converting it to PNG takes seconds, off the event loop's thread. The
# progress window shows while the main window stays drawn, and a screenshot shows both.
make_large_picture "$work/Grosses Bild.jpg"
mkdir "$target_folder"
click_inner 20 70  # button1
answer_file_dialog "$work/Grosses Bild.jpg"
expect_colour_in_row 170 red "$red" large-analysed.png
click_inner 20 210  # button2
answer_file_dialog "$target" "$output/save-dialog.png"
expect_progress_window "$output/progress.png"
# Seconds on a slow machine or under the sanitizers.
expect_colour_in_row 320 green "$green" large-converted.png 120
[[ -s "$target" ]] || fail "the large picture was not converted"
progress=

# The same conversion onto that file, which now exists, stopped by a click on
# "Abbrechen" and by Escape; the block of the large picture stays and converts again.
click_inner 20 70  # button1: the large picture alone, without its converted block
answer_file_dialog "$work/Grosses Bild.jpg"
expect_colour_in_row 170 red "$red" large-again.png

start_conversion_onto_target
click_cancel
park_pointer
expect_cancelled click

start_conversion_onto_target
wait_until "the progress window" 20 find_progress_window
sleep 0.2  # as a user would, once it has the focus
xdotool key Escape
expect_cancelled Escape

# "Datei" -> "Exit" with the mouse in the middle of a conversion ends the program, and
# the target is as it was with nothing beside it.
start_conversion_onto_target
wait_until "the progress window" 20 find_progress_window
open_menu_at 15
import -window root "$output/exit-menu.png"
choose_entry 0 1
expect_program_ends_with_success
cmp -s "$target" "$work/target-before" || fail "the target changed when the program ended during the conversion"
[[ "$(ls -A "$target_folder")" == "$(basename "$target")" ]] || fail "the target's folder holds: $(ls -A "$target_folder")"
log "Exit during the conversion left the target as it was, nothing beside it ($output/exit-menu.png)"

# The main window's close box in the middle of a conversion ends the program the same way.
progress=
start_korvane
check_fixed_size
measure_inner_area
click_inner 20 70  # button1
answer_file_dialog "$work/Grosses Bild.jpg"
expect_colour_in_row 170 red "$red" close-analysed.png
start_conversion_onto_target
wait_until "the progress window" 20 find_progress_window
photograph root "$output/close-box.png" || fail "cannot photograph the screen"
click_close_box
expect_program_ends_with_success
cmp -s "$target" "$work/target-before" || fail "the target changed when the close box ended the program"
[[ "$(ls -A "$target_folder")" == "$(basename "$target")" ]] || fail "the target's folder holds: $(ls -A "$target_folder")"
log "the close box during the conversion left the target as it was, nothing beside it ($output/close-box.png)"
log "passed"
