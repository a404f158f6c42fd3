#!/bin/sh
# wine-run.sh WINE DIRS PROGRAM [ARGUMENT...]: runs a Windows program under Wine with the
# Unix folders DIRS (separated by ':') on its PATH, where Windows looks for the DLLs a
# program imports. The emulator of the Windows build's tests (cmake/wine-tests.cmake).
wine=$1 dirs=$2
shift 2
path=
IFS=:
for dir in $dirs; do
  path="${path:+$path;}Z:$dir"
done
unset IFS
WINEPATH=$path exec "$wine" "$@"
