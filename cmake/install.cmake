# How Korvane installs on Linux and other Unix systems (`cmake --install`; Windows has
# cmake/windows-packaging.cmake): korvane in bin/, korvane-check with its codecs module in
# libexec/korvane/ and a link to it in bin/. korvane-check looks for the module beside the
# file it runs from (the link resolved), so it finds it there, and no private library
# lies in bin/ or lib/.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
set(korvane_private_dir ${CMAKE_INSTALL_LIBEXECDIR}/korvane)

if(TARGET korvane)
  install(TARGETS korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS korvane-check RUNTIME DESTINATION ${korvane_private_dir})
if(TARGET korvane-check-codecs)
  install(TARGETS korvane-check-codecs LIBRARY DESTINATION ${korvane_private_dir})
endif()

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
