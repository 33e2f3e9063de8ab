#!/usr/bin/env bash
# Installs the packages Nimbrel needs on Debian 12 (as root; does nothing for packages already
# there) and builds it into build/: the targets named, or everything when none is.
#
#   bash tools/setup.sh [TARGET...]
#
# Building needs the compiler, CMake, Ninja, Qt 6, xcb and GoogleTest (the test targets are
# configured even when not built). Building everything (the tests) needs the rest as well: xvfb and
# xauth give tools/screenshot.sh a display of its own; libmsiecf-utils is the independent reader of
# index.dat files the tests check ours against; openbox, trayer, xdotool, python3-dbusmock and dbus
# give the desktop tests a window manager, a notification area, key presses and a stand-in for
# systemd-logind on a private bus; x11-apps and x11-utils another program's window and a look at
# window states; wine and wine64 a real Wine, whose prefixes are machines too, for the tests that
# make one and read it back with Wine's own tools; g++-mingw-w64-x86-64 builds the small Windows
# program those tests drive Wine's wininet with; desktop-file-utils checks the desktop entry;
# dpkg-dev (dpkg-shlibdeps) and debootstrap build the Debian package and the fresh Debian root
# tools/check-package.sh installs it in.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=("$@")
packages=(g++ cmake ninja-build qt6-base-dev libgtest-dev libgmock-dev pkgconf libxcb1-dev
          libxcb-xinput-dev)
if ((${#targets[@]} == 0)); then
    packages+=(xvfb xauth libmsiecf-utils openbox xdotool python3-dbusmock dbus trayer x11-apps
               x11-utils wine wine64 g++-mingw-w64-x86-64 desktop-file-utils dpkg-dev debootstrap)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "setup: installing ${#missing[@]} missing packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "setup: the ${#packages[@]} packages needed are installed"
fi

echo "setup: configuring build/ (RelWithDebInfo, Ninja)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ((${#targets[@]})); then
    echo "setup: building ${targets[*]}"
    cmake --build build -j"$(nproc)" --target "${targets[@]}"
else
    echo "setup: building everything: the program, the demo generator and the tests"
    cmake --build build -j"$(nproc)"
fi
