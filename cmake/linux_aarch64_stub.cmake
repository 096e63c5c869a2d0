# The aarch64 Linux stub, cross-built from the same sources with Debian's
# aarch64-linux-gnu-g++ as the host's freestanding stub is: no library but libgcc, its
# own start-up and raw system calls. It lands as sfxstub-linux-aarch64 beside sfx,
# which carries it into volumes built with --target linux-aarch64. Without the cross
# compiler the build goes on without it.
find_program(SFX_AARCH64_CXX NAMES aarch64-linux-gnu-g++)
if(NOT SFX_AARCH64_CXX)
  message(STATUS "aarch64-linux-gnu-g++ not found: no aarch64 stub (scripts/install-deps.sh installs it)")
  return()
endif()

sfx_freestanding_stub_sources(aarch64 SFX_AARCH64_STUB_SOURCES)
# Outline atomics would call into the C library for the processor's features; the
# stub has no atomics to speak of.
set(SFX_AARCH64_STUB_FLAGS -std=c++20 -Wall -Wextra -DNDEBUG -I${SFX_SRC_DIR} ${SFX_STUB_OPTIMIZE}
    ${SFX_FREESTANDING_FLAGS} -mno-outline-atomics)
set(SFX_AARCH64_STUB ${CMAKE_BINARY_DIR}/sfxstub-linux-aarch64)
set(SFX_AARCH64_OBJECTS)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/stub-linux-aarch64)
foreach(source ${SFX_AARCH64_STUB_SOURCES})
  file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
  string(REPLACE "/" "_" name ${relative})
  set(object ${CMAKE_BINARY_DIR}/stub-linux-aarch64/${name}.o)
  set(flags ${SFX_AARCH64_STUB_FLAGS})
  if(source MATCHES "${SFX_FREESTANDING_RUNTIME_SOURCES_REGEX}")
    list(APPEND flags ${SFX_FREESTANDING_RUNTIME_FLAGS})
  elseif(source STREQUAL SFX_STUB_LOOP_SOURCE)
    list(APPEND flags ${SFX_STUB_LOOP_OPTIMIZE})
  endif()
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${SFX_AARCH64_CXX} ${flags} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${relative} for the aarch64 stub"
    VERBATIM)
  list(APPEND SFX_AARCH64_OBJECTS ${object})
endforeach()
add_custom_command(
  OUTPUT ${SFX_AARCH64_STUB}
  COMMAND ${SFX_AARCH64_CXX} ${SFX_FREESTANDING_LINK_FLAGS} -s ${SFX_AARCH64_OBJECTS} -lgcc -o ${SFX_AARCH64_STUB}
  DEPENDS ${SFX_AARCH64_OBJECTS}
  COMMENT "Linking the aarch64 stub"
  VERBATIM)
add_custom_target(sfxstub_linux_aarch64 ALL DEPENDS ${SFX_AARCH64_STUB})
install(PROGRAMS ${SFX_AARCH64_STUB} DESTINATION ${SFX_STUB_INSTALL_DIR})
