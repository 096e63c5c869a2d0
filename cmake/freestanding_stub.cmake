# What every freestanding Linux stub is built from and with: the stub's own sources
# over the raw system calls of src/platform/linux/, for one processor, and the flags
# that leave out exceptions, RTTI and every library. The host's sfxstub (CMakeLists.txt)
# and the cross-built stubs (cmake/linux_aarch64_stub.cmake) take both from here.

set(SFX_SRC_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src)

# The sources of the stub for `processor` (x86_64 or aarch64), into `out`.
function(sfx_freestanding_stub_sources processor out)
  file(GLOB sources CONFIGURE_DEPENDS
       ${SFX_SRC_DIR}/common/*.cc ${SFX_SRC_DIR}/console/*.cc ${SFX_SRC_DIR}/driver/*.cc
       ${SFX_SRC_DIR}/platform/*.cc ${SFX_SRC_DIR}/unpack/*.cc ${SFX_SRC_DIR}/volume/*.cc
       ${SFX_SRC_DIR}/platform/linux/*.cc)
  # The C library's calls, and what only the tool uses, are not the stub's.
  list(REMOVE_ITEM sources
       ${SFX_SRC_DIR}/platform/posix_calls.cc
       ${SFX_SRC_DIR}/platform/posix_host_arguments.cc
       ${SFX_SRC_DIR}/platform/posix_builder_files.cc
       ${SFX_SRC_DIR}/platform/posix_volume_source.cc
       ${SFX_SRC_DIR}/platform/posix_extract_files.cc
       ${SFX_SRC_DIR}/platform/posix_interrupt_cleanup.cc)
  # Each processor's own start-up and block copies.
  list(FILTER sources EXCLUDE REGEX "/platform/linux/[^/]*_(x86_64|aarch64)\\.cc$")
  list(APPEND sources ${SFX_SRC_DIR}/platform/linux/runtime_${processor}.cc
       ${SFX_SRC_DIR}/platform/freestanding/library_calls.cc ${CMAKE_CURRENT_SOURCE_DIR}/tools/sfxstub/main.cc)
  # The block copies that a processor shares with the Windows stub.
  if(EXISTS ${SFX_SRC_DIR}/platform/freestanding/block_copies_${processor}.cc)
    list(APPEND sources ${SFX_SRC_DIR}/platform/freestanding/block_copies_${processor}.cc)
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Every volume carries the stub, so it is built for size whatever the build type, all
# but the decoder's loop: at -Os it runs some 40% slower, at -O2 as fast as at -O3 in
# the stub's runs and in bench/decode_bench (see the README's figures).
if(NOT DEFINED SFX_STUB_OPTIMIZE)
  set(SFX_STUB_OPTIMIZE -Os)
endif()
if(NOT DEFINED SFX_STUB_LOOP_OPTIMIZE)
  set(SFX_STUB_LOOP_OPTIMIZE -O2)
endif()
set(SFX_STUB_LOOP_SOURCE ${SFX_SRC_DIR}/unpack/decode_packed.cc)
if(NOT EXISTS ${SFX_STUB_LOOP_SOURCE})
  message(FATAL_ERROR "the decoder's loop is no longer ${SFX_STUB_LOOP_SOURCE}: name its file here")
endif()
set(SFX_FREESTANDING_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
    -fno-unwind-tables -fno-stack-protector -fno-pie -ffunction-sections -fdata-sections -U_FORTIFY_SOURCE)
# Its memcpy and kin must not be compiled into calls to themselves.
set(SFX_FREESTANDING_RUNTIME_FLAGS -fno-tree-loop-distribute-patterns -fno-builtin)
set(SFX_FREESTANDING_RUNTIME_SOURCES_REGEX "/platform/(linux/(stub_runtime|runtime_[a-z0-9_]+)|freestanding/[a-z0-9_]+)\\.cc$")
set(SFX_FREESTANDING_LINK_FLAGS -static -nostdlib -no-pie -Wl,--gc-sections -Wl,--build-id=none -Wl,-z,noexecstack
    -Wl,-z,noseparate-code
    # No loader applies RELRO to a static program that relocates nothing; its page of
    # padding would only grow every volume.
    -Wl,-z,norelro)

# The host's own stub is built by whichever compiler builds the project. clang
# recognises no library function under -fno-builtin, knows no
# -fno-tree-loop-distribute-patterns, and takes no -no-pie at the link of a static
# program; the cross-built stubs keep gcc's flags.
set(SFX_HOST_RUNTIME_FLAGS ${SFX_FREESTANDING_RUNTIME_FLAGS})
set(SFX_HOST_LINK_FLAGS ${SFX_FREESTANDING_LINK_FLAGS})
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(REMOVE_ITEM SFX_HOST_RUNTIME_FLAGS -fno-tree-loop-distribute-patterns)
  list(REMOVE_ITEM SFX_HOST_LINK_FLAGS -no-pie)
endif()
