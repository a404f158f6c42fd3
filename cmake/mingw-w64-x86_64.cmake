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
# The same for zlib (libz-mingw-w64-dev ships both): the static one, not zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# How the tests of this build run (through Wine) is cmake/wine-tests.cmake's business: this
# file says only how to compile, and scripts/windows-deps keys its builds on it.
