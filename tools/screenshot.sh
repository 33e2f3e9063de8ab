#!/usr/bin/env bash
# Screenshots of the main window, one per tab, in docs/screenshot-<tab>.png, and one after a run
# started with the Start button (docs/screenshot-run.png), the keep tab's history page
# (docs/screenshot-keep-history.png) and the preview dialog (docs/screenshot-preview.png): a fresh
# demo machine,
# HOME and the XDG folders inside it, the program on a display of its own (Xvfb), each tab in turn.
# Builds nothing: give it a build folder (default build/).
#
#     bash tools/screenshot.sh [BUILD]
#
# Its tools are not part of the main set-up: missing ones are installed here (as root).
set -euo pipefail
cd "$(dirname "$0")/.."

tabs=(main cleaning keep secure-deletion advanced plugins)

# Second stage, inside the virtual display: start the program, wait for its window, take the shots.
if [[ ${1:-} == --on-display ]]; then
    build=$2 machine=$3
    # A window manager, so dialogs are placed and framed as on a desktop.
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 1 40); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.25
    done
    "$build/nimbrel" --machine "$machine" &
    pid=$!
    trap 'kill "$pid" "$wm" 2>/dev/null || true; wait "$pid" "$wm" 2>/dev/null || true' EXIT

    # The main window: a visible window of the program that is not the loading window.
    window=
    for _ in $(seq 1 120); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" && status=0 || status=$?
            echo "screenshot: nimbrel ended (status $status) before its window showed" >&2
            exit 1
        fi
        for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
            if [[ $(xdotool getwindowname "$id") != "Loading Nimbrel" ]]; then
                window=$id
                break
            fi
        done
        [[ -n $window ]] && break
        sleep 0.5
    done
    if [[ -z $window ]]; then
        echo "screenshot: no window showed up" >&2
        exit 1
    fi
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    sleep 1 # the first paint
    for i in "${!tabs[@]}"; do
        out="docs/screenshot-${tabs[$i]}.png"
        xwd -silent -id "$window" | convert xwd:- "png:$out"
        echo "$out"
        if ((i + 1 < ${#tabs[@]})); then
            xdotool key --window "$window" ctrl+Tab
            sleep 0.5
        fi
    done
    # The keep tab's history page, with the current history beside the kept URLs.
    xdotool mousemove --window "$window" 177 17 click 1
    sleep 1
    xdotool mousemove --window "$window" 205 47 click 1
    sleep 0.5
    out=docs/screenshot-keep-history.png
    xwd -silent -id "$window" | convert xwd:- "png:$out"
    echo "$out"
    # Back to the first tab, and the preview of what Start would erase (Previe&w), then closed.
    xdotool mousemove --window "$window" 36 17 click 1
    sleep 0.5
    xdotool key --window "$window" alt+w
    dialog=
    for _ in $(seq 1 40); do
        dialog=$(xdotool search --onlyvisible --name '^\[Nimbrel\] - Preview$' 2>/dev/null | head -n 1) || true
        [[ -n $dialog ]] && break
        sleep 0.25
    done
    if [[ -z $dialog ]]; then
        echo "screenshot: the preview dialog did not show" >&2
        exit 1
    fi
    sleep 1
    out=docs/screenshot-preview.png
    xwd -silent -id "$dialog" | convert xwd:- "png:$out"
    echo "$out"
    xdotool key Escape # the dialog has the focus
    sleep 0.5
    # A run started with "Start Cleaning >>" (on the demo machine only); the first Start's question
    # is answered with OK.
    xdotool mousemove --window "$window" 78 125 click 1
    sleep 1
    xdotool key Return
    sleep 3
    out=docs/screenshot-run.png
    xwd -silent -id "$window" | convert xwd:- "png:$out"
    echo "$out"
    exit 0
fi

build=$(realpath "${1:-build}")
for program in nimbrel nimbrel-demo; do
    if [[ ! -x $build/$program ]]; then
        echo "screenshot: $build/$program is not built" >&2
        exit 1
    fi
done

packages=(xvfb xauth x11-apps x11-utils xdotool imagemagick openbox)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

demo="$build/screenshot-demo"
rm -rf "$demo"
"$build/nimbrel-demo" "$demo" >/dev/null
export HOME="$demo/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$demo/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p docs

xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --on-display "$build" "$demo/machine"
