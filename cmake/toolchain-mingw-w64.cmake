# Cross-build for 64-bit Windows with Debian's MinGW-w64 compilers, POSIX thread model (the library uses
# std::mutex and std::condition_variable). The Windows Qt and libcurl come from an SDK prefix:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake -DCMAKE_PREFIX_PATH=<sdk> ...
# Qt's host tools (moc, rcc) are the SDK's Linux programs, named by its CMake files; lrelease and lupdate are
# the machine's (Debian's qttools5-dev-tools). Test executables run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LUM_MINGW_TRIPLET}-windres)

# The SDK may also be named by MINGW_SDK_PREFIX in the environment, as the project's scripts do.
if(NOT CMAKE_PREFIX_PATH AND DEFINED ENV{MINGW_SDK_PREFIX})
    set(CMAKE_PREFIX_PATH "$ENV{MINGW_SDK_PREFIX}")
endif()
# Libraries, headers and packages only from the MinGW sysroot and the SDK; programs from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LUM_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest (and try_run) start the .exe files through Wine.
find_program(LUM_WINE_EXECUTABLE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH
    DOC "Wine, which runs the cross-built tests")
if(LUM_WINE_EXECUTABLE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LUM_WINE_EXECUTABLE})
endif()

# Qt's linguist tools are host programs of the same Qt 5.15; the find roots would hide the machine's.
if(NOT Qt5LinguistTools_DIR AND EXISTS /usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools/Qt5LinguistToolsConfig.cmake)
    set(Qt5LinguistTools_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools CACHE PATH
        "The machine's Qt 5 linguist tools (lrelease, lupdate)")
endif()
