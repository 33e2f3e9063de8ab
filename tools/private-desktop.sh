# Sourced by the desktop tests and benchmarks: a desktop of their own that reaches nothing of the
# user's. A sandboxed HOME and XDG folders, one private D-Bus bus standing in for both the session
# and the system bus (with a mock systemd-logind on it when asked), an X server (Xvfb) with a real
# window manager (openbox) and a real notification area (trayer). Everything started is ended on
# exit.
#
#     source tools/private-desktop.sh
#     private_desktop WORK [--logind]   # exports HOME, XDG_*, DISPLAY and the bus addresses
#     wait_for SECONDS COMMAND...       # true once COMMAND succeeds, false when the time is up

desktop_pids=()
desktop_stop() {
    local pid
    for pid in "${desktop_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap desktop_stop EXIT

wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

private_desktop() {
    local work=$1 logind=${2:-}
    export HOME="$work/home"
    export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
    export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$HOME" && mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM SESSION_MANAGER

    dbus-daemon --session --nofork --print-address=1 >"$work/bus" 2>"$work/bus.err" &
    desktop_pids+=($!)
    wait_for 10 test -s "$work/bus" || { echo "no private bus" >&2; return 1; }
    desktop_bus=$(head -n 1 "$work/bus")
    export DBUS_SESSION_BUS_ADDRESS=$desktop_bus DBUS_SYSTEM_BUS_ADDRESS=$desktop_bus
    if [[ $logind == --logind ]]; then
        /usr/bin/python3 -m dbusmock --system --template logind >"$work/logind.out" 2>&1 &
        desktop_pids+=($!)
        wait_for 20 desktop_has_logind || { echo "the mock logind did not start" >&2; return 1; }
    fi

    # -noreset: the server would start afresh whenever its last client leaves.
    Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp -noreset 5>"$work/display" \
        2>"$work/xvfb.err" &
    desktop_pids+=($!)
    wait_for 20 test -s "$work/display" || { echo "no X server" >&2; return 1; }
    export DISPLAY=":$(head -n 1 "$work/display")"
    openbox --sm-disable >"$work/openbox.out" 2>&1 &
    desktop_pids+=($!)
    wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
        { echo "openbox did not start" >&2; return 1; }
    trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
    desktop_pids+=($!)
    wait_for 20 xdotool search --onlyvisible --class trayer ||
        { echo "trayer did not start" >&2; return 1; }
}

desktop_has_logind() {
    dbus-send --bus="$desktop_bus" --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.login1 | grep -q true
}
