# The Windows stub: an x86-64 PE program built from the stub's own sources with
# mingw-w64 beneath the Win32 backend (src/platform/win32/), importing from kernel32.dll
# alone and linking no C run-time: its own start-up, its memory from the process heap.
# It lands as sfxstub-windows-x86_64.exe beside sfx, which carries it into volumes built with
# --target windows-x86_64. Without mingw-w64 the build goes on without it.
find_program(SFX_MINGW_CXX NAMES x86_64-w64-mingw32-g++ x86_64-w64-mingw32-g++-win32)
if(NOT SFX_MINGW_CXX)
  message(STATUS "x86_64-w64-mingw32-g++ not found: no Windows stub (scripts/install-deps.sh installs it)")
  return()
endif()

set(SFX_SRC ${CMAKE_CURRENT_SOURCE_DIR}/src)
file(GLOB SFX_WINDOWS_STUB_SOURCES CONFIGURE_DEPENDS
     ${SFX_SRC}/common/*.cc ${SFX_SRC}/console/*.cc ${SFX_SRC}/driver/*.cc ${SFX_SRC}/unpack/*.cc
     ${SFX_SRC}/volume/*.cc ${SFX_SRC}/platform/*.cc ${SFX_SRC}/platform/win32/*.cc
     ${SFX_SRC}/platform/freestanding/*.cc)
# The POSIX backend and what only the tool uses are not the stub's.
list(FILTER SFX_WINDOWS_STUB_SOURCES EXCLUDE REGEX "/platform/posix_[^/]*\\.cc$")
list(FILTER SFX_WINDOWS_STUB_SOURCES EXCLUDE REGEX "/platform/freestanding/[^/]*_aarch64\\.cc$")
list(APPEND SFX_WINDOWS_STUB_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools/sfxstub/main_win32.cc)

# As the Linux stubs are built, whatever the build type: for size, all but the
# decoder's loop.
set(SFX_WINDOWS_STUB_FLAGS -std=c++20 ${SFX_STUB_OPTIMIZE} -Wall -Wextra -I${SFX_SRC} -fno-exceptions -fno-rtti
    -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
    -ffunction-sections -fdata-sections)
set(SFX_WINDOWS_STUB ${CMAKE_BINARY_DIR}/sfxstub-windows-x86_64.exe)
set(objects)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/windows_stub)
foreach(source ${SFX_WINDOWS_STUB_SOURCES})
  file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
  string(REPLACE "/" "_" name ${relative})
  set(object ${CMAKE_BINARY_DIR}/windows_stub/${name}.obj)
  set(flags ${SFX_WINDOWS_STUB_FLAGS})
  # Its memcpy and kin must not be compiled into calls to themselves.
  if(source MATCHES "/platform/(win32/stub_runtime|freestanding/[a-z0-9_]+)\\.cc$")
    list(APPEND flags -fno-tree-loop-distribute-patterns -fno-builtin)
  elseif(source STREQUAL SFX_STUB_LOOP_SOURCE)
    list(APPEND flags ${SFX_STUB_LOOP_OPTIMIZE})
  endif()
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${SFX_MINGW_CXX} ${flags} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${relative} for the Windows stub"
    VERBATIM)
  list(APPEND objects ${object})
endforeach()
add_custom_command(
  OUTPUT ${SFX_WINDOWS_STUB}
  COMMAND ${SFX_MINGW_CXX} -nostdlib -Wl,--gc-sections -Wl,-e,sfxStart -s ${objects} -lkernel32 -lgcc
          -o ${SFX_WINDOWS_STUB}
  DEPENDS ${objects}
  COMMENT "Linking the Windows stub"
  VERBATIM)
add_custom_target(sfxstub_windows ALL DEPENDS ${SFX_WINDOWS_STUB})
install(FILES ${SFX_WINDOWS_STUB} DESTINATION ${SFX_STUB_INSTALL_DIR})
