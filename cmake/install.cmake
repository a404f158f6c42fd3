# How Korvane installs on Linux and other Unix systems (`cmake --install`; Windows has
# cmake/windows-packaging.cmake): korvane in bin/, korvane-check in libexec/korvane/ and a
# link to it in bin/.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
set(korvane_private_dir ${CMAKE_INSTALL_LIBEXECDIR}/korvane)

if(TARGET korvane)
  install(TARGETS korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS korvane-check RUNTIME DESTINATION ${korvane_private_dir})

# bin/korvane-check -> ../libexec/korvane/korvane-check, relative, so the installed tree can
# be moved (DESTDIR, another prefix) as a whole.
file(RELATIVE_PATH korvane_check_link_target ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/korvane/korvane-check)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/korvane-check\")
  message(STATUS \"Installing: \${link} -> ${korvane_check_link_target}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"${korvane_check_link_target}\" \"\${link}\" SYMBOLIC)
")
