# korvane_jpeg_own_counting(<result variable>)
#
# codecs/jpeg_encode.cpp counts a picture's Huffman symbols on every core by putting its
# own encode_mcu into libjpeg's entropy coder, a struct that libjpeg keeps private
# (jpegint.h) and that the file declares itself as libjpeg-turbo 2.0 and 2.1 lay it out.
# Sets <result variable> to ON where that holds for the libjpeg found: its version (a
# compile test of jconfig.h's numbers) and, where the build can run what it builds, the
# layout (the probe hooks encode_mcu and must see every MCU). Otherwise OFF: the encoder
# then lets libjpeg make the tables (optimize_coding), on one thread. The answer is kept
# per library and version; KORVANE_JPEG_OWN_COUNTING=OFF asks for libjpeg's way anyway.
option(KORVANE_JPEG_OWN_COUNTING
       "Count JPEG symbols on every core through libjpeg-turbo's private entropy coder, where the build finds the version it was written against"
       ON)

function(korvane_jpeg_own_counting result)
  if(NOT KORVANE_JPEG_OWN_COUNTING)
    set(${result} OFF PARENT_SCOPE)
    return()
  endif()
  set(checked_for "${JPEG_VERSION};${JPEG_LIBRARIES};${JPEG_INCLUDE_DIRS};${CMAKE_CROSSCOMPILING}")
  if(NOT "${KORVANE_JPEG_OWN_COUNTING_CHECKED_FOR}" STREQUAL "${checked_for}")
    set(probe ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/jpeg-own-counting-probe.cpp)
    set(bin ${PROJECT_BINARY_DIR}/jpeg-own-counting)
    set(why "it is not the libjpeg-turbo 2.0 or 2.1 whose private entropy coder the encoder was written against")
    if(CMAKE_CROSSCOMPILING)
      # The same libjpeg-turbo sources as a native build's, so the version is the check.
      try_compile(works ${bin} ${probe} LINK_LIBRARIES JPEG::JPEG CXX_STANDARD 20
                  OUTPUT_VARIABLE output)
      set(how "version")
    else()
      try_run(ran compiled ${bin} ${probe} LINK_LIBRARIES JPEG::JPEG CXX_STANDARD 20
              COMPILE_OUTPUT_VARIABLE output RUN_OUTPUT_VARIABLE ran_output)
      set(works OFF)
      if(compiled AND ran EQUAL 0)
        set(works ON)
      elseif(compiled)
        set(why "its private entropy coder is not laid out as the encoder declares it (${ran_output})")
      endif()
      set(how "version and layout")
    endif()
    # For the message: libjpeg-turbo's own version, where its jconfig.h says it.
    find_file(jconfig jconfig.h HINTS ${JPEG_INCLUDE_DIRS} PATH_SUFFIXES ${CMAKE_LIBRARY_ARCHITECTURE} NO_CACHE)
    set(version "jpeg${JPEG_VERSION}")
    if(jconfig)
      file(STRINGS ${jconfig} line REGEX "#define[ \t]+LIBJPEG_TURBO_VERSION[ \t]")
    endif()
    if(line)
      string(REGEX REPLACE ".*LIBJPEG_TURBO_VERSION[ \t]+([0-9.]+).*" "libjpeg-turbo \\1" version "${line}")
    endif()
    if(works)
      message(STATUS "${version}: the JPEG encoder counts its symbols on every core (${how} checked)")
    else()
      message(WARNING "${version}: ${why}. The JPEG encoder lets libjpeg make its tables, on one thread.")
    endif()
    set(KORVANE_JPEG_OWN_COUNTING_WORKS ${works} CACHE INTERNAL "")
    set(KORVANE_JPEG_OWN_COUNTING_CHECKED_FOR "${checked_for}" CACHE INTERNAL "")
  endif()
  set(${result} ${KORVANE_JPEG_OWN_COUNTING_WORKS} PARENT_SCOPE)
endfunction()
