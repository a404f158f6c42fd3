# Holds korvane-check.exe (run under Wine) against korvane-check built for Linux: the same
# files with German names, analysed and converted by each in a folder of its own with the
# same relative names, must give the same lines, the same exit codes, byte-identical
# written files and the same names on disk.
#
# cmake -DEMULATOR=<wine command, '|' for ';'> -DWINDOWS_CHECK=<korvane-check.exe>
#       -DLINUX_CHECK=<korvane-check> -DMAKE_FIXTURES=<make_umlaut_fixtures.exe>
#       -DWORK=<folder> -P compare_with_linux.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")

file(REMOVE_RECURSE ${WORK})
foreach(side IN ITEMS linux windows)
  execute_process(COMMAND ${emulator} ${MAKE_FIXTURES} ${WORK}/${side}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "make_umlaut_fixtures failed (${made})")
  endif()
endforeach()

# Wine writes CR LF; the lines are what must agree (line endings have their own test).
string(REPLACE "\r" "" listing "${listing}")
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
set(all_names)
set(convertible)
foreach(line IN LISTS listing)
  string(SUBSTRING "${line}" 2 -1 name)
  list(APPEND all_names "${name}")
  if(line MATCHES "^\\+ ")
    list(APPEND convertible "${name}")
  endif()
endforeach()
list(LENGTH convertible convertible_count)
if(convertible_count LESS 2)
  message(FATAL_ERROR "too few fixtures to compare: ${listing}")
endif()

set(failures 0)
set(runs 0)
# Runs korvane-check with ARGN on both sides and compares what each printed and returned.
function(compare_runs label)
  execute_process(COMMAND ${LINUX_CHECK} ${ARGN} WORKING_DIRECTORY ${WORK}/linux
                  OUTPUT_VARIABLE linux_out ERROR_VARIABLE linux_err RESULT_VARIABLE linux_rc)
  execute_process(COMMAND ${emulator} ${WINDOWS_CHECK} ${ARGN} WORKING_DIRECTORY ${WORK}/windows
                  OUTPUT_VARIABLE windows_out ERROR_VARIABLE windows_err RESULT_VARIABLE windows_rc)
  string(REPLACE "\r\n" "\n" windows_out "${windows_out}")
  string(REPLACE "\r\n" "\n" windows_err "${windows_err}")
  math(EXPR runs "${runs} + 1")
  set(runs ${runs} PARENT_SCOPE)
  if(linux_out STREQUAL "")
    # Two empty outputs agree, but would prove nothing.
    message(SEND_ERROR "${label}: the Linux korvane-check printed nothing (exit ${linux_rc}): ${linux_err}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  elseif(NOT linux_out STREQUAL windows_out OR NOT linux_err STREQUAL windows_err OR NOT linux_rc STREQUAL windows_rc)
    message(SEND_ERROR "${label}: Windows and Linux differ\n"
            "--- Linux (exit ${linux_rc})\n${linux_out}${linux_err}"
            "--- Windows (exit ${windows_rc})\n${windows_out}${windows_err}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  else()
    message(STATUS "${label}: same lines, exit ${linux_rc}")
  endif()
endfunction()

compare_runs("analysis of every fixture" ${all_names})
compare_runs("analysis with --details" --details ${all_names})

foreach(name IN LISTS convertible)
  compare_runs("conversion of ${name}" --convert "Ausgabe 300 dpi ${name}" "${name}")
endforeach()
# The source replaced by its own conversion.
list(GET convertible 0 first)
compare_runs("conversion of ${first} over itself" --convert "${first}" "${first}")

# Both sides must have written the same files under the same names, byte for byte.
file(GLOB linux_files RELATIVE ${WORK}/linux ${WORK}/linux/*)
file(GLOB windows_files RELATIVE ${WORK}/windows ${WORK}/windows/*)
list(SORT linux_files)
list(SORT windows_files)
if(NOT linux_files STREQUAL windows_files)
  message(SEND_ERROR "the folders differ:\nLinux:   ${linux_files}\nWindows: ${windows_files}")
  math(EXPR failures "${failures} + 1")
endif()
foreach(name IN LISTS linux_files)
  if(EXISTS "${WORK}/windows/${name}")
    file(SHA256 "${WORK}/linux/${name}" linux_hash)
    file(SHA256 "${WORK}/windows/${name}" windows_hash)
    if(NOT linux_hash STREQUAL windows_hash)
      message(SEND_ERROR "${name}: the written bytes differ")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} differences between korvane-check on Windows and on Linux")
endif()
list(LENGTH linux_files file_count)
message(STATUS "${runs} runs and ${file_count} files alike on Windows and Linux")
