# Cross-compiles for Windows x86-64 with Debian's MinGW-w64 (the posix thread model, which
# std::thread and std::mutex need) and runs what it builds under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVANE_MINGW_TRIPLET}-windres)

# Only the MinGW sysroot holds Windows headers and libraries; build tools still come
# from the host.
# Libraries cross-built for Windows beside it (scripts/windows-deps) come in through
# CMAKE_PREFIX_PATH; each such prefix is searched as a root of its own too.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Link libstdc++, libgcc and winpthread into each .exe, so it runs under Wine (and on a
# bare Windows machine) without MinGW's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The same for zlib (libz-mingw-w64-dev ships both): the static one, not zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# add_test() and gtest_discover_tests() run the .exe files through Wine, in a prefix of the
# build's own (never the user's ~/.wine), quiet, and without offering to download Mono or
# Gecko, which nothing here needs. Wine turns Unix arguments and file names into UTF-16
# by the Unix locale: under "C" an umlaut arrives as garbage, so it gets a UTF-8 one.
find_program(KORVANE_WINE NAMES wine wine64 wine-stable)
set(KORVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the tests run in")
if(KORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
      LC_ALL=C.UTF-8 WINEPREFIX=${KORVANE_WINEPREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
      ${KORVANE_WINE})
endif()

# List the tests when ctest runs rather than right after linking, so the build itself
# never needs Wine and the .exe files can be built where Wine cannot start.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
