#!/usr/bin/env bash
# The real korvane in a real X server: finds its window, checks title and sizes, saves a
# screenshot, and ends the program through "Datei" -> "Exit".
#
#   window_e2e.sh <path to korvane> <folder for the screenshot and logs>
#
# Exits 77 (skipped) when Xvfb is not installed; scripts/deps installs it. Without a
# window manager the window sits at the screen's top-left corner and has no frame, so
# window coordinates are screen coordinates.
set -euo pipefail

readonly program=$1
readonly output=$2
readonly skipped=77
readonly inner_width=500
readonly inner_height=400

mkdir -p "$output"
work=$(mktemp -d)
own_pids=()

log() { echo "e2e: $*"; }
fail() {
  echo "e2e: FAILED: $*" >&2
  exit 1
}

# Ends only the processes this script started, by their PID.
clean_up() {
  local pid
  for pid in "${own_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${own_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap clean_up EXIT

# poll_for <seconds> <command...>: polls the command until it succeeds; fails when it
# has not within that time.
poll_for() {
  local tries=$(($1 * 10))
  shift
  until "$@"; do
    tries=$((tries - 1))
    ((tries > 0)) || return 1
    sleep 0.1
  done
}

# wait_until <what> <seconds> <command...>: polls the command until it succeeds.
wait_until() {
  local what=$1 seconds=$2
  shift 2
  poll_for "$seconds" "$@" || fail "gave up waiting for $what"
}

# --- the X server ------------------------------------------------------------------

start_x_server() {
  if ! command -v Xvfb >/dev/null; then
    log "Xvfb is not installed; skipping (scripts/deps installs it)"
    exit "$skipped"
  fi
  # -displayfd: the server picks a free display and writes its number, so tests
  # running side by side never collide.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  own_pids+=($!)
  wait_until "Xvfb to pick a display" 20 test -s "$work/display"
  local number
  read -r number <"$work/display"
  export DISPLAY=":$number"
  log "X server on $DISPLAY"
}

# --- the program -------------------------------------------------------------------

korvane_pid=
window=

# The first CPU this script may run on.
first_cpu() {
  local allowed
  allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
  echo "${allowed%%[-,]*}"
}

start_korvane() {
  mkdir -m 700 "$work/runtime"
  # The real program on X11, whatever display or Qt platform the caller's session uses.
  # On one CPU: the encoders use every core there is, and on a machine with many the
  # large conversion below ends before its progress window shows (after half a second);
  # on one it takes seconds whatever the machine.
  taskset -c "$(first_cpu)" env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
    "$program" >"$output/korvane.log" 2>&1 &
  korvane_pid=$!
  own_pids+=("$korvane_pid")
  wait_until "the Korvane window" 30 find_main_window
  log "window $window of process $korvane_pid"
}

find_main_window() {
  kill -0 "$korvane_pid" 2>/dev/null || fail "korvane ended before showing its window"
  window=$(xdotool search --all --onlyvisible --pid "$korvane_pid" --name '^Korvane$' 2>/dev/null | head -n 1)
  [[ -n "$window" ]]
}

# Sets x, y, width and height of an X window.
read_geometry() {
  local info
  info=$(xwininfo -id "$1" 2>/dev/null) || fail "window $1 is gone"
  x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  width=$(sed -n 's/^ *Width: *//p' <<<"$info")
  height=$(sed -n 's/^ *Height: *//p' <<<"$info")
}

# Any visible window of the program other than the main window: an open menu or dialog.
find_other_window() {
  other=$(xdotool search --onlyvisible --pid "$korvane_pid" 2>/dev/null | grep -vx "$window" | head -n 1 || true)
  [[ -n "$other" ]]
}

# No --sync: it waits for the pointer to move and so hangs when it is there already. The
# server handles the move before the click anyway.
click_at() {
  xdotool mousemove "$1" "$2" click 1
}

# --- the checks --------------------------------------------------------------------

check_title() {
  local title
  title=$(xdotool getwindowname "$window")
  [[ "$title" == "Korvane" ]] || fail "title is '$title', not 'Korvane'"
  log "title 'Korvane'"
}

# The window is the menu bar plus the inner area, and tells the window manager that
# its smallest and largest sizes are both its own size.
check_fixed_size() {
  read_geometry "$window"
  window_x=$x window_y=$y window_width=$width window_height=$height
  ((window_width == inner_width)) || fail "window is $window_width wide, not $inner_width"
  ((window_height > inner_height)) || fail "window is $window_height high: no room for the menu bar"

  local hints size="$window_width by $window_height"
  hints=$(xprop -id "$window" WM_NORMAL_HINTS)
  grep -q "minimum size: $size\$" <<<"$hints" || fail "minimum size is not $size: $hints"
  grep -q "maximum size: $size\$" <<<"$hints" || fail "maximum size is not $size: $hints"
  log "window ${window_width}x${window_height}, fixed"
}

# A menu opens right below the menu bar, where the inner area starts: from there to
# the window's bottom edge is the inner area's height. Sets inner_top for click_inner.
inner_top=
measure_inner_area() {
  open_menu_at 15  # "Datei"
  inner_top=$menu_y
  close_menu
  local menu_bar_height=$((inner_top - window_y))
  local inner=$((window_y + window_height - inner_top))
  ((inner == inner_height)) || fail "inner area is $inner high (menu bar $menu_bar_height), not $inner_height"
  log "inner area ${inner_width}x${inner} below a menu bar of $menu_bar_height"
}

# Clicks at (x, y) of the inner area, the coordinates the widgets are placed at.
click_inner() {
  click_at $((window_x + $1)) $((inner_top + $2))
}

# Waits until the window shows more than its background, then saves it.
save_screenshot() {
  local file="$output/window.png"
  wait_until "the window to be drawn" 20 screenshot_has_content "$file"
  log "screenshot $file"
}

screenshot_has_content() {
  import -window "$window" "$1" 2>/dev/null || return 1
  local colours
  colours=$(convert "$1" -format '%k' info:)
  ((colours > 2))
}

# --- the menus ---------------------------------------------------------------------

# Opens the menu whose title covers the point `offset` pixels right of the window's left edge;
# sets menu_x, menu_y, menu_width, menu_height to the open menu's geometry.
open_menu_at() {
  local offset=$1
  # A few pixels below the window's top edge is inside the menu bar at any font size.
  click_at $((window_x + offset)) $((window_y + 5))
  wait_until "the menu to open" 10 find_other_window
  read_geometry "$other"
  menu_x=$x menu_y=$y menu_width=$width menu_height=$height
}

close_menu() {
  xdotool key Escape
  wait_until "the menu to close" 10 no_other_window
}

no_other_window() { ! find_other_window; }

# Clicks entry number `index` (from 0) of the open menu of `count` equal-height entries.
choose_entry() {
  local index=$1 count=$2
  local entry_height=$((menu_height / count))
  click_at $((menu_x + menu_width / 2)) $((menu_y + entry_height * index + entry_height / 2))
}

# --- files and dialogs -------------------------------------------------------------

# Answers the file dialog that the click before opened: types `path` into its name
# field, which has the focus, and accepts it. With a second argument, photographs the
# dialog into that file first.
answer_file_dialog() {
  local path=$1 photo=${2:-}
  wait_until "the file dialog" 20 find_other_window
  # Without a window manager nobody hands the new dialog the keyboard: give it the
  # focus, and let it settle before typing.
  xdotool windowfocus "$other"
  sleep 0.5
  if [[ -n "$photo" ]]; then
    import -window "$other" "$photo"
    log "file dialog $photo"
  fi
  local dialog=$other attempt
  for attempt in 1 2 3; do
    xdotool type --delay 5 "$path"
    xdotool key Return
    # That dialog, not any window: the work it starts may show its progress window at once.
    poll_for 15 window_is_gone "$dialog" && return
    # On a loaded machine the dialog can lose keystrokes while it takes the focus: give
    # it the focus again, empty its name field and type the name once more.
    log "the file dialog is still open after typing; typing the name again"
    xdotool windowfocus "$dialog" 2>/dev/null || true
    sleep 0.5
    window_is_gone "$dialog" && return
    xdotool key ctrl+a BackSpace
  done
  fail "gave up waiting for the file dialog to close"
}

window_is_gone() {
  ! xdotool search --onlyvisible --pid "$korvane_pid" 2>/dev/null | grep -qx "$1"
}

# A 600 x 400 picture declaring `dpi` in a JFIF header, under a name with spaces.
make_picture() {
  convert -size 600x400 gradient:navy-orange -units PixelsPerInch -density "$2" "$1"
}

# A large photo-sized JPEG (48 megapixels, 72 DPI) whose detail makes PNG work for its bytes.
make_large_picture() {
  convert -size 1600x1200 xc: +noise Random -filter Triangle -resize '8000x6000!' \
    -units PixelsPerInch -density 72 -quality 92 "$1"
}

# Waits for the progress window of the running conversion, then photographs the screen
# (both windows; without a window manager nothing else is on it) into `file`. The main
# window must be drawn meanwhile: its fixed button and the red verdict of the analysed
# file show where the save dialog was a moment before.
expect_progress_window_over_a_drawn_window() {
  local file=$1
  wait_until "the progress window" 20 find_other_window
  local progress=$other
  read_geometry "$progress"
  local progress_geometry="${width}x${height}+${x}+${y}"
  import -window root "$file"
  local title
  title=$(xdotool getwindowname "$progress" 2>/dev/null) || fail "the progress window has gone before its title was read"
  [[ "$title" == "Korvane" ]] || fail "the progress window's title is '$title'"
  find_other_window || fail "the conversion ended before the screenshot was taken; make the picture larger"
  (($(convert "$file" -crop "$progress_geometry" +repage -format '%k' info:) > 2)) ||
    fail "the progress window is not drawn in $file"
  local main_geometry="${window_width}x${window_height}+${window_x}+${window_y}"
  convert "$file" -crop "$main_geometry" +repage "$output/progress-main.png"
  (($(count_pixels "$output/progress-main.png" 170 "$red") >= 20)) ||
    fail "the main window is not drawn during the conversion ($file)"
  (($(count_pixels "$output/progress-main.png" 60 "$dark") >= 20)) ||
    fail "the main window's button is not drawn during the conversion ($file)"
  log "progress window $progress_geometry over the drawn main window ($file)"
}

# count_pixels <screenshot> <inner y> <awk condition on r, g, b>: how many pixels of the
# 20-pixel-high row at that inner y, left half of the window, meet the condition.
count_pixels() {
  local file=$1 row=$(($2 + inner_top - window_y)) condition=$3
  convert "$file" -crop "250x20+0+$row" +repage -depth 8 txt:- |
    awk -F'[(),]+' 'NR > 1 { r = $3; g = $4; b = $5; if ('"$condition"') n++ } END { print n + 0 }'
}

# Waits (20 seconds, or the fifth argument) until the row at `inner y` shows at least 20
# pixels of the named colour.
expect_colour_in_row() {
  local y=$1 name=$2 condition=$3 file="$output/$4" seconds=${5:-20}
  wait_until "$name text at inner y $y" "$seconds" row_has_colour "$file" "$y" "$condition"
  log "$name text drawn at inner y $y ($file)"
}

row_has_colour() {
  import -window "$window" "$1" 2>/dev/null || return 1
  (($(count_pixels "$1" "$2" "$3") >= 20))
}

readonly red='r > 180 && g < 90 && b < 90'
readonly green='g > 90 && r < 70 && b < 70'
readonly dark='r < 100 && g < 100 && b < 100'

# --- the end -----------------------------------------------------------------------

expect_program_ends_with_success() {
  wait_until "korvane to end" 20 program_has_ended
  local status=0
  wait "$korvane_pid" || status=$?
  ((status == 0)) || fail "korvane ended with status $status"
  log "korvane ended with status 0"
}

program_has_ended() {
  ! kill -0 "$korvane_pid" 2>/dev/null || [[ "$(ps -o stat= -p "$korvane_pid")" == Z* ]]
}

# --- the test ----------------------------------------------------------------------

start_x_server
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

# A 300 DPI PNG passes: green in the first block, and the converted block of the file
# before is gone.
make_picture "$work/Druckfertig.png" 300
click_inner 20 70  # button1
answer_file_dialog "$work/Druckfertig.png"
expect_colour_in_row 170 green "$green" print-ready.png
(($(count_pixels "$output/print-ready.png" 280 "$dark") == 0)) || fail "the old converted block is still shown"
log "the old converted block is gone"

# A large picture: converting it to PNG takes seconds, off the event loop's thread. The
# progress window shows while the main window stays drawn, and a screenshot shows both.
make_large_picture "$work/Grosses Bild.jpg"
click_inner 20 70  # button1
answer_file_dialog "$work/Grosses Bild.jpg"
expect_colour_in_row 170 red "$red" large-analysed.png
click_inner 20 210  # button2
answer_file_dialog "$work/Grosses Bild 300.png" "$output/save-dialog.png"
expect_progress_window_over_a_drawn_window "$output/progress.png"
# Seconds on a slow machine or under the sanitizers.
expect_colour_in_row 320 green "$green" large-converted.png 120
[[ -s "$work/Grosses Bild 300.png" ]] || fail "the large picture was not converted"

# "Datei" -> "Exit", its only entry, ends the program at once.
open_menu_at 15
choose_entry 0 1
expect_program_ends_with_success
log "passed"
