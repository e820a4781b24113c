#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, when any is missing. The Qt is the one
# that LUM_QT_MAJOR_VERSION names (5 or 6; Qt 5 when it is empty, as the build then prefers Qt 5).
#   scripts/setup-debian.sh [PACKAGE...]   more packages; PACKAGE:ARCH (wine32:i386 for 32-bit Windows programs
#                                          under Wine) first adds ARCH to dpkg's architectures
set -euo pipefail

case "${LUM_QT_MAJOR_VERSION:-5}" in
5) qt_packages=(qtbase5-dev qtbase5-private-dev qttools5-dev qttools5-dev-tools) ;;
6) qt_packages=(qt6-base-dev qt6-base-private-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libgl-dev) ;;
*)
    echo "LUM_QT_MAJOR_VERSION must be 5 or 6, not '$LUM_QT_MAJOR_VERSION'" >&2
    exit 2
    ;;
esac
# The screen-reader tests (tests/screenreader): Xvfb, the session bus (dbus-daemon, dbus-send), the AT-SPI bus,
# Debian's Orca, pyatspi for Debian's own python3, and xdotool for the keys and the mouse.
screenreader_packages=(xvfb dbus at-spi2-core orca python3-pyatspi xdotool)
packages=(cmake g++ make pkg-config "${qt_packages[@]}" libcurl4-openssl-dev python3 openssl tinyproxy nginx squid
          "${screenreader_packages[@]}" "$@")
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]} == 0)); then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
# A package of another architecture needs that architecture known to dpkg, and apt's lists of it. Installing
# one upgrades the machine's own libraries that multiarch must match (libc6 among them) to the same version.
for package in "${missing[@]}"; do
    case "$package" in
    *:*)
        architecture=${package##*:}
        if [ "$architecture" != "$(dpkg --print-architecture)" ] \
            && ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
            echo "Adding the architecture $architecture"
            "${sudo[@]}" dpkg --add-architecture "$architecture"
        fi
        ;;
    esac
done
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update
# nginx and squid are only the tests' peers, which the tests start on 127.0.0.1 themselves: their packages must not
# start the system's own servers on every address. Debian's start of a service asks policy-rc.d first; one that
# answers 101 ("not allowed") stands for the install when the machine has none of its own.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
    "${sudo[@]}" chmod 755 "$policy"
    own_policy=1
fi
# Other jobs on the machine may hold dpkg's lock for a while; wait for it rather than fail.
status=0
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
    "${missing[@]}" || status=$?
if [ "$own_policy" = 1 ]; then
    "${sudo[@]}" rm -f "$policy"
fi
exit "$status"
