# Drives the real korvane in a real X server under a real window manager (openbox) with
# real input (xdotool), for tests/e2e/window_e2e.sh and bench/window-memory, which source
# it. They set beforehand: `program` (the korvane to start), `output` (a folder for
# screenshots and logs), `work` (a scratch folder), `own_pids` (an array: every process
# started here is added, for the caller's clean-up), `skipped` (the exit status for a
# missing tool), `inner_width` and `inner_height` (the window's inner area).

log() { echo "e2e: $*"; }
fail() {
  echo "e2e: FAILED: $*" >&2
  if [[ -n "${korvane_pid:-}" ]]; then
    local shown
    for shown in $(xdotool search --onlyvisible --pid "$korvane_pid" 2>/dev/null); do
      echo "e2e: shown: window $shown '$(xdotool getwindowname "$shown" 2>/dev/null)'" \
        "$(xwininfo -id "$shown" 2>/dev/null | sed -n 's/^ *\(Width\|Height\): */\1 /p' | tr '\n' ' ')" >&2
    done
    timeout 10 import -window root "$output/failed.png" </dev/null 2>/dev/null || true
  fi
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
  local tool
  for tool in Xvfb openbox tesseract; do
    if ! command -v "$tool" >/dev/null; then
      log "$tool is not installed; skipping (scripts/deps installs it)"
      exit "$skipped"
    fi
  done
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

# Starts openbox with its default settings and waits until it manages the screen.
start_window_manager() {
  openbox --sm-disable >"$output/openbox.log" 2>&1 &
  own_pids+=($!)
  wait_until "the window manager" 20 window_manager_runs
  log "openbox runs"
}

window_manager_runs() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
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
  mkdir -p -m 700 "$work/runtime"
  # The real program on X11, whatever display or Qt platform the caller's session uses.
  # On one CPU unless `korvane_cpus` names others: the encoders use every core there is,
  # and on a machine with many the end-to-end test's large conversion ends before its
  # progress window shows (after half a second); on one it takes seconds whatever the
  # machine.
  taskset -c "${korvane_cpus:-$(first_cpu)}" env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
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
  other=$(xdotool search --onlyvisible --pid "$korvane_pid" 2>/dev/null | grep -vx "$window" |
    grep -vx "${progress:-none}" | head -n 1 || true)
  [[ -n "$other" ]]
}

# The progress window: the program's other visible window titled "Korvane". While it
# shows, find_other_window passes over it.
progress=
find_progress_window() {
  progress=$(xdotool search --all --onlyvisible --pid "$korvane_pid" --name '^Korvane$' 2>/dev/null |
    grep -vx "$window" | head -n 1 || true)
  [[ -n "$progress" ]]
}

# photograph <X window> <file>: a screenshot of the window. import asks for a click when
# the window is gone; the timeout ends that.
photograph() {
  timeout 10 import -window "$1" "$2" </dev/null 2>/dev/null
}

# Moves the pointer off every window, where it opens no tooltip.
park_pointer() {
  xdotool mousemove 1010 750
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
  photograph "$window" "$1" || return 1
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
    photograph "$other" "$photo" || fail "cannot photograph the file dialog"
    log "file dialog $photo"
  fi
  local dialog=$other attempt
  for attempt in 1 2 3; do
    xdotool type --delay 5 "$path"
    xdotool key Return
    # That dialog, not any window: the work it starts may show its progress window at once.
    poll_for 15 dialog_done "$dialog" && return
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

# True once the dialog has closed. A save dialog naming an existing file first asks
# whether to replace it (Qt's question, with the dialog's title): it is answered "Ja"
# with that button's key, Alt+J.
dialog_done() {
  window_is_gone "$1" && return
  local question
  question=$(xdotool search --all --onlyvisible --pid "$korvane_pid" --name '^Speichern als$' 2>/dev/null |
    grep -vx "$1" | head -n 1 || true)
  [[ -n "$question" ]] || return 1
  sleep 0.3
  photograph "$question" "$output/replace-question.png" || true
  xdotool key alt+j
  poll_for 15 window_is_gone "$1" || fail "the question whether to replace the file was not answered ($output/replace-question.png)"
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

# Waits for the progress window of the running conversion and checks it as the user
# sees it, on a screenshot of the whole screen taken while it shows (`file`): titled
# "Korvane", fixed in size, offering "Abbrechen", while the main window below stays
# drawn (the path line and the red verdict of the analysed file, where the save dialog
# was a moment before). Sets cancel_dx and cancel_dy to where "Abbrechen" is in it.
expect_progress_window() {
  local file=$1
  wait_until "the progress window" 20 find_progress_window
  local hints size
  read_geometry "$progress"
  local progress_x=$x progress_y=$y progress_width=$width progress_height=$height
  size="$width by $height"
  hints=$(xprop -id "$progress" WM_NORMAL_HINTS 2>/dev/null) || fail "the conversion ended before its progress window was looked at"
  grep -q "minimum size: $size\$" <<<"$hints" && grep -q "maximum size: $size\$" <<<"$hints" ||
    fail "the progress window can be resized: $hints"
  # Mapped a moment before it is drawn: photographed until "Abbrechen" can be read.
  local attempt box=
  for attempt in 1 2 3 4 5; do
    photograph root "$file" || fail "cannot photograph the screen"
    window_is_gone "$progress" && fail "the conversion ended before its progress window was photographed; make the picture larger"
    box=$(word_box "$file" "${progress_width}x${progress_height}+${progress_x}+${progress_y}" Abbrechen) && break
  done
  [[ -n "$box" ]] || fail "no \"Abbrechen\" in the progress window ($file)"
  local left top word_width word_height
  read -r left top word_width word_height <<<"$box"
  cancel_dx=$((left + word_width / 2)) cancel_dy=$((top + word_height / 2))
  local main="$output/main-$(basename "$file")"
  convert "$file" -crop "${window_width}x${window_height}+${window_x}+${window_y}" +repage "$main"
  (($(count_pixels "$main" 170 "$red") >= 20)) || fail "the main window's verdict is not drawn during the conversion ($main)"
  (($(count_pixels "$main" 110 "$dark") >= 20)) || fail "the main window's path line is not drawn during the conversion ($main)"
  log "progress window ${progress_width}x${progress_height}, fixed, with \"Abbrechen\", over the drawn main window ($file)"
}

# Clicks "Abbrechen" in the progress window that shows now, where expect_progress_window
# read it in the one before.
click_cancel() {
  wait_until "the progress window" 20 find_progress_window
  read_geometry "$progress"
  click_at $((x + cancel_dx)) $((y + cancel_dy))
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
  photograph "$window" "$1" || return 1
  (($(count_pixels "$1" "$2" "$3") >= 20))
}

readonly red='r > 180 && g < 90 && b < 90'
readonly green='g > 90 && r < 70 && b < 70'
readonly dark='r < 100 && g < 100 && b < 100'

# --- reading the screen ------------------------------------------------------------

# read_text <image> [crop geometry]: the text tesseract reads in (that part of) the
# image, enlarged three times, where small screen fonts read reliably.
read_text() {
  local image=$1 crop=${2:-}
  local enlarged="$work/ocr.png"
  if [[ -n "$crop" ]]; then
    convert "$image" -crop "$crop" +repage -resize 300% "$enlarged"
  else
    convert "$image" -resize 300% "$enlarged"
  fi
  tesseract "$enlarged" - --psm 6 2>/dev/null
}

# word_box <image> <crop geometry> <word>: left, top, width and height, in pixels of the
# cropped part, of that word as tesseract reads it there.
word_box() {
  convert "$1" -crop "$2" +repage -resize 300% "$work/ocr.png"
  local box
  box=$(tesseract "$work/ocr.png" - tsv 2>/dev/null |
    awk -F'\t' -v word="$3" '$12 == word { print int($7 / 3), int($8 / 3), int($9 / 3), int($10 / 3); exit }')
  [[ -n "$box" ]] && echo "$box"
}

# find_word <X window> <word> <screenshot>: photographs the window and sets word_x and
# word_y to the screen position of the middle of that word, as tesseract reads it.
find_word() {
  local win=$1 word=$2 file=$3
  read_geometry "$win"
  local win_x=$x win_y=$y
  photograph "$win" "$file" || return 1
  local box left top width height
  box=$(word_box "$file" "$(identify -format '%wx%h+0+0' "$file")" "$word") || return 1
  read -r left top width height <<<"$box"
  word_x=$((win_x + left + width / 2))
  word_y=$((win_y + top + height / 2))
}

# expect_text_in_row <inner y> <text> <screenshot name>: the 20-pixel row of the main
# window at that inner y reads as holding the text, as written.
expect_text_in_row() {
  local row=$(($1 + inner_top - window_y)) text=$2 file="$output/$3"
  photograph "$window" "$file" || fail "cannot photograph the window"
  local read
  read=$(read_text "$file" "${window_width}x20+0+$row")
  [[ "$read" == *"$text"* ]] || fail "row $1 reads '$read', not '$text' ($file)"
  log "row $1 reads '$text' ($file)"
}

# Clicks the close box that openbox draws at the right end of the main window's title
# bar: a square as high as the title bar, inside the frame's right edge.
click_close_box() {
  local extents left right top
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS)
  IFS=', ' read -r left right top _ <<<"${extents#*= }"
  click_at $((window_x + window_width + right - top / 2)) $((window_y - top / 2))
}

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

