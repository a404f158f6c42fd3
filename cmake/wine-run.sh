#!/bin/sh
# wine-run.sh WINE DIRS PROGRAM [ARGUMENT...]: runs a Windows program under Wine with the
# Unix folders DIRS (separated by ':') on its PATH, where Windows looks for the DLLs a
# program imports. The emulator of the Windows build's tests (cmake/wine-tests.cmake),
# which runs only GoogleTest programs.
#
# Under load, Wine now and then fails to start a program at all: it exits at once with a
# failure and the program never prints a line. A GoogleTest program that ran always
# prints (its filter note, or the list of its tests), so a failure with nothing on
# standard output is Wine's, and the program is started again, at most twice, with a
# note on standard error. A test that ran and failed is never repeated.
wine=$1 dirs=$2
shift 2
path=
IFS=:
for dir in $dirs; do
  path="${path:+$path;}Z:$dir"
done
unset IFS
export WINEPATH="$path"

out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
for attempt in 1 2 3; do
  status=0
  "$wine" "$@" >"$out" || status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 3 ]; then
    cat "$out"
    exit "$status"
  fi
  echo "wine-run.sh: Wine ended with status $status before the program printed anything; starting it again" >&2
done
