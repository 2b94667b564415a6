# Cross-compiling for macOS with Zig's clang, which carries macOS's C library headers, libc++
# and the system library stubs to link against. DUVO_ZIG_TARGET is aarch64-macos or
# x86_64-macos; DUVO_ZIG_BIN holds the wrapper scripts "<target>-cc", "<target>-c++",
# "zig-ar" and "zig-ranlib" that scripts/cross-check writes.
set(CMAKE_SYSTEM_NAME Darwin)
if(DUVO_ZIG_TARGET MATCHES "^aarch64")
  set(CMAKE_SYSTEM_PROCESSOR arm64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
endif()
set(CMAKE_C_COMPILER ${DUVO_ZIG_BIN}/${DUVO_ZIG_TARGET}-cc)
set(CMAKE_CXX_COMPILER ${DUVO_ZIG_BIN}/${DUVO_ZIG_TARGET}-c++)
set(CMAKE_AR ${DUVO_ZIG_BIN}/zig-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${DUVO_ZIG_BIN}/zig-ranlib CACHE FILEPATH "")
# No SDK here: Zig brings what the compiler and linker need.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "")
set(CMAKE_FIND_ROOT_PATH ${DUVO_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
