# How Korvane ships on Windows: korvane.exe and korvane-check.exe with the Qt DLLs and
# plugins beside them (windeployqt, run by `cmake --install`), zipped by `cpack`.
# Included from the top-level CMakeLists.txt once the shell's targets exist; does nothing
# on other systems. korvane itself is a WIN32 executable and brings its icon resource
# from shell/. Needs Qt 6.5 or later (OUTPUT_SCRIPT).
if(NOT WIN32 OR NOT TARGET korvane)
  return()
endif()

include(GNUInstallDirs)
install(TARGETS korvane korvane-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# korvane-check looks for its codecs module beside itself.
install(TARGETS korvane-check-codecs LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})

# windeployqt: the Qt libraries, the platform and image-format plugins, Qt's own German
# texts for the standard dialogs and, for MinGW, the compiler's runtime DLLs.
qt_generate_deploy_app_script(TARGET korvane OUTPUT_SCRIPT korvane_deploy_script)
install(SCRIPT ${korvane_deploy_script})

# MSVC's runtime DLLs beside the programs (for MinGW this does nothing; windeployqt has
# copied its runtime already).
set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
set(CMAKE_INSTALL_UCRT_LIBRARIES ON)
include(InstallRequiredSystemLibraries)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Korvane)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Korvane-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
