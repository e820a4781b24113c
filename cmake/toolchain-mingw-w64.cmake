# Cross-build for Windows with Debian's MinGW-w64 compilers, POSIX thread model (the library uses std::mutex and
# std::condition_variable), for 64-bit (x86_64) or 32-bit (i686) Windows. The Windows Qt (5 or 6) and libcurl
# come from an SDK prefix of the same architecture:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake -DCMAKE_PREFIX_PATH=<sdk> ...   (64-bit)
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-i686.cmake -DCMAKE_PREFIX_PATH=<sdk> ...   (32-bit)
# (the second sets LUM_MINGW_ARCH=i686 and includes this file, so that the file alone names the architecture).
# Qt 5's host tools (moc, rcc) are the SDK's Linux programs, named by its CMake files; Qt 6's are the machine's
# (Debian's Qt 6 of the same version, QT_HOST_PATH). lrelease and lupdate are the machine's in both cases
# (qttools5-dev-tools, qt6-l10n-tools). Test executables run under Wine: wine64 for 64-bit ones, the 32-bit
# loader of wine32:i386 for 32-bit ones.
set(LUM_MINGW_ARCH x86_64 CACHE STRING "The Windows architecture to build for: x86_64 (64-bit) or i686 (32-bit)")
set_property(CACHE LUM_MINGW_ARCH PROPERTY STRINGS x86_64 i686)
if(NOT LUM_MINGW_ARCH MATCHES "^(x86_64|i686)$")
    message(FATAL_ERROR "LUM_MINGW_ARCH must be x86_64 or i686, not '${LUM_MINGW_ARCH}'")
endif()
# The compiler checks run in projects of their own, which see only the variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUM_MINGW_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${LUM_MINGW_ARCH})

set(LUM_MINGW_TRIPLET ${LUM_MINGW_ARCH}-w64-mingw32)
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

# ctest (and try_run) start the .exe files through Wine. /usr/lib/wine/wine is the 32-bit loader (wine32:i386);
# /usr/bin/wine may be a wrapper that picks either, so the loaders are named directly.
if(LUM_MINGW_ARCH STREQUAL "x86_64")
    set(lum_wine_names wine64 wine)
else()
    set(lum_wine_names wine)
endif()
find_program(LUM_WINE_EXECUTABLE NAMES ${lum_wine_names} PATHS /usr/lib/wine NO_DEFAULT_PATH
    DOC "Wine, which runs the cross-built tests (the loader of the build's architecture)")
if(LUM_WINE_EXECUTABLE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LUM_WINE_EXECUTABLE})
endif()

# Qt's linguist tools are host programs of the same Qt; the find roots would hide the machine's.
if(NOT Qt5LinguistTools_DIR AND EXISTS /usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools/Qt5LinguistToolsConfig.cmake)
    set(Qt5LinguistTools_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools CACHE PATH
        "The machine's Qt 5 linguist tools (lrelease, lupdate)")
endif()
# A cross-built Qt 6 takes its host tools (moc, rcc, uic; the linguist tools) from a host Qt of the same version:
# Debian's (qt6-base-dev-tools, qt6-tools-dev, qt6-l10n-tools). Only a Qt 6 build reads these.
set(QT_HOST_PATH /usr CACHE PATH "The host Qt 6 whose tools a Qt 6 cross-build runs")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "The CMake packages of the host Qt 6")
if(NOT Qt6LinguistTools_DIR AND EXISTS "${QT_HOST_PATH_CMAKE_DIR}/Qt6LinguistTools/Qt6LinguistToolsConfig.cmake")
    set(Qt6LinguistTools_DIR "${QT_HOST_PATH_CMAKE_DIR}/Qt6LinguistTools" CACHE PATH
        "The machine's Qt 6 linguist tools (lrelease, lupdate)")
endif()
