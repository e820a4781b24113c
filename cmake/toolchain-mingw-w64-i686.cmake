# Cross-build for 32-bit Windows (i686-w64-mingw32): the shared MinGW-w64 toolchain file with its architecture
# chosen here, so that a project configured with this file alone (a host project, the package test's consumer)
# gets the same compilers as the build:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-i686.cmake -DCMAKE_PREFIX_PATH=<i686 sdk> ...
set(LUM_MINGW_ARCH i686 CACHE STRING "The Windows architecture to build for: x86_64 (64-bit) or i686 (32-bit)" FORCE)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-w64.cmake)
