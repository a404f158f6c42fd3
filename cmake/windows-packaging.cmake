# How Korvane ships on Windows: one folder, zipped by `cpack`, with korvane.exe and
# korvane-check.exe in bin/, the Qt DLLs and the compiler's runtime beside them and Qt's
# plugins in bin/plugins/: a Qt6Core.dll beside the program takes the program's folder as
# Qt's prefix, so Qt finds them there. korvane-check needs no Qt at all.
# Included from the top-level CMakeLists.txt once the shell's targets exist; does nothing
# on other systems. korvane itself is a WIN32 executable and brings its icon resource
# from shell/.
#
# On a Windows machine windeployqt (Qt 6.5 or later) collects the DLLs and plugins. A
# build cross-compiled here has no windeployqt (Debian's Qt builds it only on Windows), so
# the folder is made from the explicit lists below; the package test
# (tests/windows/package_test.sh) reads every import of every file in it and starts it in
# a fresh Wine prefix, so a missing DLL fails there.
if(NOT WIN32 OR NOT TARGET korvane)
  return()
endif()

set(CMAKE_INSTALL_BINDIR bin)
install(TARGETS korvane korvane-check RUNTIME DESTINATION bin)

if(CMAKE_CROSSCOMPILING)
  # The Qt libraries Korvane links, and the plugins it loads: the Windows platform, the
  # native look, and the window's icon (icon.ico). Qt decodes no image file of the user's.
  foreach(library Core Gui Widgets)
    install(FILES $<TARGET_FILE:Qt6::${library}> DESTINATION bin)
  endforeach()
  foreach(plugin platforms/QWindowsIntegrationPlugin styles/QWindowsVistaStylePlugin
                 imageformats/QICOPlugin)
    get_filename_component(kind ${plugin} DIRECTORY)
    get_filename_component(target ${plugin} NAME)
    if(NOT TARGET Qt6::${target})
      message(FATAL_ERROR "Qt has no ${target}: it is needed in the Windows folder")
    endif()
    install(FILES $<TARGET_FILE:Qt6::${target}> DESTINATION bin/plugins/${kind})
  endforeach()
  # MinGW's runtime, which Qt's DLLs import (Korvane's own programs link it statically).
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
    endif()
    install(FILES ${found} DESTINATION bin)
  endforeach()
  # Debian's runtime DLLs carry their debug information (libstdc++-6.dll: 23 MB of 25).
  install(CODE "
    file(GLOB_RECURSE shipped \"\${CMAKE_INSTALL_PREFIX}/bin/*.dll\" \"\${CMAKE_INSTALL_PREFIX}/bin/*.exe\")
    foreach(file IN LISTS shipped)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\${file}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()")
else()
  # windeployqt: the Qt libraries, the platform and image-format plugins, Qt's own German
  # texts for the standard dialogs and, for MinGW, the compiler's runtime DLLs.
  qt_generate_deploy_app_script(TARGET korvane OUTPUT_SCRIPT korvane_deploy_script)
  install(SCRIPT ${korvane_deploy_script})

  # MSVC's runtime DLLs beside the programs (for MinGW this does nothing; windeployqt has
  # copied its runtime already).
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION bin)
  set(CMAKE_INSTALL_UCRT_LIBRARIES ON)
  include(InstallRequiredSystemLibraries)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Korvane)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Korvane-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
