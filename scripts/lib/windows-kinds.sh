# The Windows kinds that the project builds, the one table of them: sourced by windows.sh, bench-windows.sh and
# bench.sh. windows_kinds names them by the name of their zip, in the order the Windows job builds them.
# windows_kind KIND sets what sets one kind apart, or returns 1 for an unknown kind. Wine's 32-bit loader
# (/usr/lib/wine/wine, from wine32:i386) runs the 32-bit programs in a 32-bit prefix. Each prefix claims the
# Windows of its build's floor.
# shellcheck shell=bash
windows_kinds=(win64 win32 qt6-win64)

# shellcheck disable=SC2034 # the settings are read by the scripts that source this one
windows_kind() {
    case "$1" in
    win64)
        arch=x86_64 qt_major=5 sdk_suffix='' build_name=build-windows toolchain=toolchain-mingw-w64.cmake
        wine_loader=wine64 winearch=win64 windows_version=win7
        summary='Qt 5.15, 64-bit (x86_64), floor Windows 7 SP1'
        ;;
    win32)
        arch=i686 qt_major=5 sdk_suffix=-i686 build_name=build-windows-i686 toolchain=toolchain-mingw-w64-i686.cmake
        wine_loader=wine winearch=win32 windows_version=win7
        summary='Qt 5.15, 32-bit (i686), floor Windows 7 SP1'
        ;;
    qt6-win64)
        arch=x86_64 qt_major=6 sdk_suffix=-qt6 build_name=build-windows-qt6 toolchain=toolchain-mingw-w64.cmake
        wine_loader=wine64 winearch=win64 windows_version=win10
        summary='Qt 6, 64-bit (x86_64), floor Windows 10'
        ;;
    *)
        return 1
        ;;
    esac
}

# windows_kinds_joined SEPARATOR [LAST]: the kinds' names with SEPARATOR between them (LAST before the last one,
# when given), for usage lines and messages.
windows_kinds_joined() {
    local count=${#windows_kinds[@]} index joined=${windows_kinds[0]}
    for ((index = 1; index < count; ++index)); do
        if ((index == count - 1)) && (($# > 1)); then
            joined+=$2
        else
            joined+=$1
        fi
        joined+=${windows_kinds[index]}
    done
    echo "$joined"
}

# windows_kinds_table: one line a kind, its name, its build directory and its summary, for a usage text. It sets
# the last kind's settings, as windows_kind does.
windows_kinds_table() {
    local kind
    for kind in "${windows_kinds[@]}"; do
        windows_kind "$kind"
        printf '  %-11s %-20s %s\n' "$kind" "$build_name/" "$summary"
    done
}

# add_windows_kind_packages: adds to the array packages the Debian packages that the kind windows_kind set last
# needs for its cross-build and for Wine to run its programs.
add_windows_kind_packages() {
    local debian_arch=${arch//_/-}
    packages+=("g++-mingw-w64-$debian_arch-posix" "gcc-mingw-w64-$debian_arch-posix" "binutils-mingw-w64-$debian_arch")
    if [ "$arch" = i686 ]; then
        packages+=(wine32:i386)
    fi
    if [ "$qt_major" = 6 ]; then
        # The host Qt 6 whose moc, rcc, uic and linguist tools the Qt 6 cross-build runs.
        packages+=(qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools)
    fi
}
