#!/usr/bin/env bash
# Installs every package Nimbrel needs on Debian 12 (as root; does nothing for packages already
# there) and builds it into build/. xvfb and xauth give tools/screenshot.sh a display of its own;
# libmsiecf-utils is the independent reader of index.dat files the tests check ours against;
# openbox, trayer, xdotool, python3-dbusmock and dbus give the desktop tests a window manager, a
# notification area, key presses and a stand-in for systemd-logind on a private bus; x11-apps and
# x11-utils another program's window and a look at window states; wine and wine64 a real Wine, whose
# prefixes are machines too, for the tests that make one and read it back with Wine's own tools;
# g++-mingw-w64-x86-64 builds the small Windows program those tests drive Wine's wininet with.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build qt6-base-dev libgtest-dev libgmock-dev xvfb xauth libmsiecf-utils
          pkgconf libxcb1-dev libxcb-xinput-dev openbox xdotool python3-dbusmock dbus trayer x11-apps x11-utils
          wine wine64 g++-mingw-w64-x86-64)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
