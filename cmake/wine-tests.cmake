# A Windows build made here (cross-compiled, cmake/mingw-w64-x86_64.cmake) runs its tests
# through Wine. Included right after project(), before any target exists, since each
# target takes its emulator when it is made.
if(NOT WIN32 OR NOT CMAKE_CROSSCOMPILING)
  return()
endif()

# add_test() and gtest_discover_tests() run the .exe files through Wine, in a prefix of the
# build's own (never the user's ~/.wine), quiet, and without offering to download Mono or
# Gecko, which nothing here needs. Wine turns Unix arguments and file names into UTF-16
# by the Unix locale: under "C" an umlaut arrives as garbage, so it gets a UTF-8 one.
find_program(KORVANE_WINE NAMES wine wine64 wine-stable)
set(KORVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the tests run in")

# The DLLs a test loads are looked for in the bin folders of the prefixes the build found
# its libraries in (Qt's) and beside the compiler's runtime (libstdc++, libgcc,
# winpthread), which Qt's DLLs import.
set(dll_dirs "")
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
  if(IS_DIRECTORY "${prefix}/bin")
    list(APPEND dll_dirs "${prefix}/bin")
  endif()
endforeach()
foreach(runtime_dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${found}")
    get_filename_component(found "${found}" DIRECTORY)
    get_filename_component(found "${found}" REALPATH)
    list(APPEND dll_dirs "${found}")
  endif()
endforeach()
list(REMOVE_DUPLICATES dll_dirs)
list(JOIN dll_dirs ":" dll_dirs)

if(KORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
      LC_ALL=C.UTF-8 WINEPREFIX=${KORVANE_WINEPREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
      sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${KORVANE_WINE} "${dll_dirs}")
endif()

# List the tests when ctest runs rather than right after linking, so the build itself
# never needs Wine and the .exe files can be built where Wine cannot start.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
