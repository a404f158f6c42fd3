#!/usr/bin/env bash
# korvane.exe under Wine in a real X server, as tests/e2e/window_e2e.sh drives the Linux
# program: title, size, an analysis through the real open dialog (Wine's, which is what a
# Qt program gets on Windows) of a 72 DPI JPEG under a German name, red; its conversion
# through the save dialog, green below; Info -> Version; Datei -> Exit.
#
#   window_e2e_wine.sh <korvane.exe> <folder for screenshots and logs> <wine>
#
# Runs in the caller's WINEPREFIX. Without a window manager, Wine draws no frame and puts
# the window's client area (menu bar and inner area) into one X window, centred on the
# screen; every other window of the program (a menu, a dialog) is another X window. Wine
# has no Windows fonts, so the texts are checked by the window tests and the screenshots,
# not here by their pixels.
set -euo pipefail

readonly program=$1
output=$2
readonly wine=$3
readonly inner_width=500
readonly inner_height=400

mkdir -p "$output"
output=$(cd "$output" && pwd)
work=$(mktemp -d)
own_pids=()

log() { echo "e2e (Windows): $*"; }
fail() {
  echo "e2e (Windows): FAILED: $*" >&2
  if [[ -n "${DISPLAY:-}" ]] && import -window root "$output/failure.png" 2>/dev/null; then
    echo "e2e (Windows): the screen then: $output/failure.png" >&2
  fi
  exit 1
}

# Ends only the processes this script started, by their PID, and this prefix's server.
clean_up() {
  local pid
  for pid in "${own_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wineserver -k 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/k:"
  for pid in "${own_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap clean_up EXIT

# wait_until <what> <seconds> <command...>: polls the command until it succeeds.
wait_until() {
  local what=$1 seconds=$2
  shift 2
  local tries=$((seconds * 10))
  until "$@"; do
    tries=$((tries - 1))
    ((tries > 0)) || fail "gave up waiting for $what"
    sleep 0.1
  done
}

# --- the X server ------------------------------------------------------------------

start_x_server() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  own_pids+=($!)
  wait_until "Xvfb to pick a display" 20 test -s "$work/display"
  local number
  read -r number <"$work/display"
  export DISPLAY=":$number"
  root_window=$(($(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')))
  # A German keyboard, so that xdotool types umlauts and ß with keys the layout has (Wine
  # reads the layout once, when it starts, and misses keys that xdotool maps for a
  # moment), with '\' on Shift+^ and nowhere else: as AltGr+ß it does not always arrive
  # together with its AltGr under load.
  xkbcomp -w 0 - "$DISPLAY" <<'KEYMAP' 2>"$work/xkbcomp.log" || fail "xkbcomp: $(cat "$work/xkbcomp.log")"
xkb_keymap {
  xkb_keycodes { include "evdev+aliases(qwertz)" };
  xkb_types { include "complete" };
  xkb_compat { include "complete" };
  xkb_symbols {
    include "pc+de+inet(evdev)"
    key <TLDE> { type[Group1] = "TWO_LEVEL", [ asciicircum, backslash ] };
    key <AE11> { type[Group1] = "TWO_LEVEL", [ ssharp, question ] };
  };
};
KEYMAP
  log "X server on $DISPLAY"
}

# --- the program -------------------------------------------------------------------

korvane_pid=
window=

start_korvane() {
  local started=$SECONDS
  "$wine" "$program" >"$output/korvane.log" 2>&1 &
  korvane_pid=$!
  own_pids+=("$korvane_pid")
  wait_until "the Korvane window" 60 find_main_window
  log "window $window after $((SECONDS - started)) s"
  # Without a window manager nobody hands the window the keyboard.
  xdotool windowfocus "$window"
}

find_main_window() {
  kill -0 "$korvane_pid" 2>/dev/null || fail "korvane.exe ended before showing its window"
  window=$(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null | head -n 1)
  [[ -n "$window" ]]
}

# Sets x, y, width and height of an X window.
read_geometry() {
  local info
  info=$(xwininfo -id "$1")
  x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  width=$(sed -n 's/^ *Width: *//p' <<<"$info")
  height=$(sed -n 's/^ *Height: *//p' <<<"$info")
}

# Any visible window other than the main window, larger than the 1 x 1 pixel one Wine keeps
# for itself: an open menu, a dialog or a message box. The display is this script's own.
find_other_window() {
  local id
  other=
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    [[ "$id" == "$window" || "$id" == "$root_window" ]] && continue
    read_geometry "$id"
    if ((width > 1 && height > 1 && x >= 0 && y >= 0)); then
      other=$id
      return 0
    fi
  done
  return 1
}

no_other_window() { ! find_other_window; }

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

# The client area is the menu bar plus the inner area. Windows keeps a fixed-size window's
# size through WM_GETMINMAXINFO, which no X property shows; what shows is that it offers
# no maximize (Wine's Motif hints, functions without MWM_FUNC_MAXIMIZE).
check_size() {
  read_geometry "$window"
  window_x=$x window_y=$y window_width=$width window_height=$height
  ((window_width == inner_width)) || fail "window is $window_width wide, not $inner_width"
  ((window_height > inner_height)) || fail "window is $window_height high: no room for the menu bar"
  local hints functions
  hints=$(xprop -id "$window" _MOTIF_WM_HINTS)
  functions=$(sed -n 's/.*= *0x[0-9a-f]*, *\(0x[0-9a-f]*\),.*/\1/p' <<<"$hints")
  [[ -n "$functions" ]] || fail "no Motif hints: $hints"
  ((!(functions & 0x10))) || fail "the window can be maximized: $hints"
  log "client area ${window_width}x${window_height}, no maximize"
}

# The inner area is the client area below the menu bar: 400 high if the menu bar is
# 17 pixels, the height the window tests (offscreen, under Wine) hold the window to. A
# menu of the bar opens at the bar's bottom, less the bar's one-pixel lower edge that
# Windows' style leaves to the menu.
inner_top=
measure_inner_area() {
  inner_top=$((window_y + window_height - inner_height))
  open_menu_at 15  # "Datei"
  close_menu
  local below=$((inner_top - menu_y))
  ((below == 0 || below == 1)) ||
    fail "a menu opens at y $menu_y, but the inner area of $inner_height would start at $inner_top"
  log "inner area ${inner_width}x${inner_height} below a menu bar of $((inner_top - window_y)) (menus open at $((menu_y - window_y)))"
}

click_inner() {
  click_at $((window_x + $1)) $((inner_top + $2))
}

# Saves the main window once it shows more than its background.
save_screenshot() {
  local file="$output/$1"
  wait_until "the window to be drawn" 20 screenshot_has_content "$file"
  log "screenshot $file"
}

screenshot_has_content() {
  import -window "$window" "$1" 2>/dev/null || return 1
  local colours
  colours=$(convert "$1" -format '%k' info:)
  ((colours > 2))
}

# The whole screen: the main window with a menu or dialog over it.
save_screen() {
  import -window root "$output/$1"
  log "screenshot $output/$1"
}

# --- the menus ---------------------------------------------------------------------

# Opens the menu whose title covers the point `offset` pixels right of the window's left
# edge; sets menu_x, menu_y, menu_width, menu_height to the open menu's geometry.
open_menu_at() {
  click_at $((window_x + $1)) $((window_y + 5))
  wait_until "the menu to open" 10 find_other_window
  read_geometry "$other"
  menu_x=$x menu_y=$y menu_width=$width menu_height=$height
}

close_menu() {
  xdotool windowfocus "$window" key Escape
  wait_until "the menu to close" 10 no_other_window
}

# Clicks entry number `index` (from 0) of the open menu of `count` equal-height entries.
choose_entry() {
  local index=$1 count=$2
  local entry_height=$((menu_height / count))
  click_at $((menu_x + menu_width / 2)) $((menu_y + entry_height * index + entry_height / 2))
}

# --- files and dialogs -------------------------------------------------------------

# Waits for the dialog the click before opened, checks its title, gives it the keyboard
# (no window manager does) and sets `dialog`.
expect_dialog() {
  local title=$1
  wait_until "the dialog '$title'" 30 find_other_window
  dialog=$other
  local shown
  shown=$(xdotool getwindowname "$dialog")
  [[ "$shown" == "$title" ]] || fail "the dialog is '$shown', not '$title'"
  xdotool windowfocus "$dialog"
  sleep 0.5
}

# Answers the file dialog: types the path into its name field, which has the focus, and
# accepts it.
answer_file_dialog() {
  local title=$1 path=$2
  expect_dialog "$title"
  type_path "$path"
  sleep 0.3
  xdotool key Return
  wait_until "the file dialog to close" 20 no_other_window
}

type_path() {
  xdotool type --delay 10 "$1"
}

# The Windows name of a path in the work folder, on a drive of its own (K:), so that what
# is typed holds no random letters of the folder's name: Wine, guessing the keyboard's
# layout, now and then swaps the German Y and Z.
windows_path() {
  local inside=${1#"$work"}
  echo "K:${inside//\//\\}"
}

make_picture() {
  convert -size 600x400 gradient:navy-orange -units PixelsPerInch -density "$2" "$1"
}

# count_pixels <screenshot> <inner y> <awk condition on r, g, b>: how many pixels of the
# 20-pixel-high row at that inner y, left half of the window, meet the condition.
count_pixels() {
  local file=$1 row=$(($2 + inner_top - window_y)) condition=$3
  convert "$file" -crop "250x20+0+$row" +repage -depth 8 txt:- |
    awk -F'[(),]+' 'NR > 1 { r = $3; g = $4; b = $5; if ('"$condition"') n++ } END { print n + 0 }'
}

expect_colour_in_row() {
  local y=$1 name=$2 condition=$3 file="$output/$4"
  wait_until "$name text at inner y $y" 20 row_has_colour "$file" "$y" "$condition"
  log "$name text drawn at inner y $y ($file)"
}

row_has_colour() {
  import -window "$window" "$1" 2>/dev/null || return 1
  (($(count_pixels "$1" "$2" "$3") >= 20))
}

# Wine's fallback font is thinner than Linux's, so its strokes are mostly edge pixels
# blended with the background: a colour counts by how far it leans to red or green.
readonly red='r > 180 && r - g > 90 && r - b > 90'
readonly green='g > 90 && g - r > 50 && g - b > 50'

# --- the end -----------------------------------------------------------------------

expect_program_ends_with_success() {
  wait_until "korvane.exe to end" 30 program_has_ended
  local status=0
  wait "$korvane_pid" || status=$?
  ((status == 0)) || fail "korvane.exe ended with status $status"
  log "korvane.exe ended with status 0"
}

program_has_ended() {
  ! kill -0 "$korvane_pid" 2>/dev/null || [[ "$(ps -o stat= -p "$korvane_pid")" == Z* ]]
}

# --- the test ----------------------------------------------------------------------

ln -s "$work" "${WINEPREFIX:?}/dosdevices/k:"
start_x_server
start_korvane
check_title
check_size
measure_inner_area
save_screenshot window.png

# A 72 DPI file under a German name falls short: red, and button2 appears.
pictures="$work/Bilder für den Druck"
mkdir -p "$pictures"
make_picture "$pictures/Größe 72 dpi.jpg" 72
click_inner 20 70  # button1
answer_file_dialog "Bilddatei Wählen" "$(windows_path "$pictures/Größe 72 dpi.jpg")"
expect_colour_in_row 170 red "$red" analysed.png

# Converting it shows the written file's green verdict below.
click_inner 20 210  # button2
answer_file_dialog "Speichern als" "$(windows_path "$pictures/Größe 300 dpi.jpg")"
expect_colour_in_row 320 green "$green" converted.png
[[ -s "$pictures/Größe 300 dpi.jpg" ]] || fail "the converted file was not written"
[[ "$(identify -format '%x %y' "$pictures/Größe 300 dpi.jpg")" == "300 300" ]] ||
  fail "the converted file does not declare 300 x 300: $(identify -format '%x %y' "$pictures/Größe 300 dpi.jpg")"
log "the converted file declares 300 x 300 DPI"

# "Info" -> "Version": a message box titled "Info".
open_menu_at 55  # "Info", right of "Datei"
choose_entry 0 2
expect_dialog "Info"
save_screen version.png
xdotool key Return
wait_until "the Info box to close" 10 no_other_window
log "Info -> Version shows a box 'Info'"

# "Datei" -> "Exit", its only entry, ends the program with status 0.
open_menu_at 15
choose_entry 0 1
expect_program_ends_with_success
log "passed"
