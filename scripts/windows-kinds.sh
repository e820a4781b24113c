# The Windows kinds that the project builds, sourced by windows.sh and bench-windows.sh.
# windows_kind KIND sets what sets one kind apart, or returns 1 for an unknown kind. Wine's 32-bit loader
# (/usr/lib/wine/wine, from wine32:i386) runs the 32-bit programs in a 32-bit prefix. Each prefix claims the
# Windows of its build's floor.
windows_kind() {
    case "$1" in
    win64)
        arch=x86_64 qt_major=5 sdk_suffix='' build_name=build-windows toolchain=toolchain-mingw-w64.cmake
        wine_loader=wine64 winearch=win64 windows_version=win7
        ;;
    win32)
        arch=i686 qt_major=5 sdk_suffix=-i686 build_name=build-windows-i686 toolchain=toolchain-mingw-w64-i686.cmake
        wine_loader=wine winearch=win32 windows_version=win7
        ;;
    qt6-win64)
        arch=x86_64 qt_major=6 sdk_suffix=-qt6 build_name=build-windows-qt6 toolchain=toolchain-mingw-w64.cmake
        wine_loader=wine64 winearch=win64 windows_version=win10
        ;;
    *)
        return 1
        ;;
    esac
}
