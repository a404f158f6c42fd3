# korvane_build_flags: the warnings (errors with KORVANE_WERROR) and the sanitizers
# (KORVANE_SANITIZE) for Korvane's own code. An INTERFACE target rather than global
# options, so that code of others built here from its sources (GoogleTest for the
# Windows builds) is compiled as its authors meant, without -Werror.
add_library(korvane_build_flags INTERFACE)
if(MSVC)
  target_compile_options(korvane_build_flags INTERFACE /W4 /utf-8 $<$<BOOL:${KORVANE_WERROR}>:/WX>)
else()
  target_compile_options(korvane_build_flags INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${KORVANE_WERROR}>:-Werror>)
endif()
if(KORVANE_SANITIZE)
  target_compile_options(korvane_build_flags INTERFACE
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(korvane_build_flags INTERFACE -fsanitize=address,undefined)
endif()

# korvane_link_build_flags(<folder>)
#
# Links korvane_build_flags into every library and executable defined in <folder> and
# its subfolders that lie inside this project's sources, so a new target cannot be
# forgotten. Called once at the end of the top-level CMakeLists.txt, when every target
# exists; folders added from outside the sources (GoogleTest) are passed over.
function(korvane_link_build_flags folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_link_libraries(${target} PRIVATE korvane_build_flags)
    endif()
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subfolder}" NORMALIZE inside)
    if(inside)
      korvane_link_build_flags(${subfolder})
    endif()
  endforeach()
endfunction()
