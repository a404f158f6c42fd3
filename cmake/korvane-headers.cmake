# korvane_public_headers(<target> <path>...)
#
# Gives <target> an include folder of its own in which only the given files and folders
# of the repository can be found, each under its usual name ("core/..."). A target
# that links <target> can then include these headers and nothing else of the tree; the
# repository root itself is on no library's include path, so a header of a higher layer
# (shell/ from check/, check/ from core/) is not found and the build stops there.
#
# The entries are symbolic links into the sources, made at configure time. Where the
# system refuses to make them (Windows without the right to create symbolic links), the
# target exports the repository root instead: it builds the same, without the check.
function(korvane_public_headers target)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  foreach(path IN LISTS ARGN)
    set(link ${root}/${path})
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} points_to)
      if(points_to STREQUAL "${PROJECT_SOURCE_DIR}/${path}")
        continue()
      endif()
      file(REMOVE ${link})  # left from a build of the sources at another place
    endif()
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${link} SYMBOLIC RESULT failure)
    if(failure)
      message(STATUS "${target}: no symbolic links here (${failure}); it exports the whole source tree")
      target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
      return()
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
  set_target_properties(${target} PROPERTIES KORVANE_OWN_INCLUDE_FOLDER ON)
endfunction()
