#!/usr/bin/env bash
# The window's automation on a real X server, with a real window manager (openbox) and a real
# notification area (trayer): CTRL+ALT+H and CTRL+ALT+U sent with xdotool as a user would press
# them, a scheduled run, minimise-all, and log-off asked of a mock logind on a private D-Bus
# system bus. Nothing here reaches the user's own display, session, buses or home.
# Run by CTest: automation_x11.sh NIMBREL DEMO WORK
set -euo pipefail
NIMBREL=$1 DEMO=$2 WORK=$3

rm -rf "$WORK"
mkdir -p "$WORK"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT
log="$WORK/demo/machine/drive_c/Program Files/Nimbrel/error.log"
fail() {
    echo "FAIL: $*" >&2
    [[ -f $log ]] && tail -n 15 "$log" >&2
    [[ -f $WORK/nimbrel.out ]] && tail -n 15 "$WORK/nimbrel.out" >&2
    exit 1
}
# wait_for SECONDS COMMAND...: true once the command succeeds, false when the time is up.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

export HOME="$WORK/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM SESSION_MANAGER
export XDG_SESSION_ID=e2e-session

# One private bus serves as both the session and the system bus; logind on it is a mock.
dbus-daemon --session --nofork --print-address=1 >"$WORK/bus" 2>"$WORK/bus.err" &
pids+=($!)
wait_for 10 test -s "$WORK/bus" || fail "no private bus"
bus=$(head -n 1 "$WORK/bus")
export DBUS_SESSION_BUS_ADDRESS=$bus DBUS_SYSTEM_BUS_ADDRESS=$bus
/usr/bin/python3 -m dbusmock --system --template logind >"$WORK/logind.out" 2>&1 &
pids+=($!)
logind_up() {
    dbus-send --bus="$bus" --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.login1 | grep -q true
}
wait_for 20 logind_up || fail "the mock logind did not start"

Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp -noreset 5>"$WORK/display" 2>"$WORK/xvfb.err" &
pids+=($!)
wait_for 20 test -s "$WORK/display" || fail "no X server"
export DISPLAY=":$(head -n 1 "$WORK/display")"
openbox --sm-disable >"$WORK/openbox.out" 2>&1 &
pids+=($!)
wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    fail "openbox did not start"
trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
pids+=($!)
wait_for 20 xdotool search --onlyvisible --class trayer || fail "trayer did not start"

"$DEMO" "$WORK/demo" >/dev/null
hive="$WORK/demo/machine/registry/HKEY_CURRENT_USER.reg"
# Settings as the options tab leaves them; a key given again replaces the values before it.
settings() {
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\%s]\r\n' "$1" >>"$hive"
    shift
    local pair
    for pair in "$@"; do printf '"%s"="%s"\r\n' "${pair%%=*}" "${pair#*=}" >>"$hive"; done
}

visible() { xdotool search --onlyvisible --name '^Nimbrel$'; }
hidden() { ! visible; }
press() { # holds a combination for a moment, so a poll every 10 ms sees it
    xdotool keydown "$1"
    sleep 0.2
    xdotool keyup "$1"
}
count() { grep -c -- "$1" "$log" 2>/dev/null || true; }
start_nimbrel() {
    "$NIMBREL" --machine "$WORK/demo/machine" >"$WORK/nimbrel.out" 2>&1 &
    nimbrel=$!
    pids+=($nimbrel)
    wait_for 60 visible || fail "the window did not appear"
}
stop_nimbrel() {
    kill "$nimbrel"
    wait "$nimbrel" 2>/dev/null || true
}

echo "1. CTRL+ALT+H hides and cleans, CTRL+ALT+U brings the window back, the schedule runs"
settings HotKeyActions Hide=1 PerformCleaning=1 MinimizeWindows=0 Logoff=0 Shutdown=0
settings Scheduling NoSchedule=1 ScheduleDay=0 ScheduleHour=0 ScheduleMinutes=1 ScheduleMin=1
start_nimbrel
finished=$(count "Finished Cleaning")
press ctrl+alt+h
wait_for 10 hidden || fail "CTRL+ALT+H did not hide the window"
[[ $(count "Finished Cleaning") -gt $finished ]] ||
    wait_for 90 sh -c "[ \$(grep -c 'Finished Cleaning' '$log') -gt $finished ]" ||
    fail "no run reached error.log after CTRL+ALT+H"
grep -q "Windows Temporary Files\|Started Cleaning" "$log" || fail "the run left no rows"
hotkey_runs=$(count "Started Cleaning")
ran_at=$SECONDS
sleep 1
hidden || fail "the window came back by itself"
press ctrl+alt+u
wait_for 10 visible || fail "CTRL+ALT+U did not bring the window back"
wait_for 75 sh -c "[ \$(grep -c 'Started Cleaning' '$log') -gt $hotkey_runs ]" ||
    fail "no scheduled run within 70 s of the last run"
echo "   scheduled run after $((SECONDS - ran_at)) s"
stop_nimbrel

echo "2. Minimise-all with openbox: the other window iconic, ours in the tray; log-off asked"
settings HotKeyActions Hide=0 PerformCleaning=0 MinimizeWindows=1 Logoff=1 Shutdown=1
settings Scheduling NoSchedule=0
xlogo >/dev/null 2>&1 &
pids+=($!)
wait_for 20 xdotool search --onlyvisible --class xlogo || fail "xlogo did not appear"
other=$(xdotool search --onlyvisible --class xlogo | head -n 1)
start_nimbrel
ours=$(visible | head -n 1)
press ctrl+alt+h
wait_for 10 sh -c "xprop -id $other WM_STATE | grep -q Iconic" ||
    fail "the other window was not minimised"
wait_for 10 hidden || fail "our window did not leave the screen"
xprop -id "$ours" WM_STATE 2>/dev/null | grep -q Iconic &&
    fail "our window was left minimised on the desktop, not hidden in the tray"
calls=$(dbus-send --bus="$bus" --print-reply --dest=org.freedesktop.login1 \
    /org/freedesktop/login1 org.freedesktop.DBus.Mock.GetCalls)
grep -q '"TerminateSession"' <<<"$calls" || fail "no log-off was asked of logind: $calls"
grep -q '"e2e-session"' <<<"$calls" || fail "log-off named another session: $calls"
grep -q '"PowerOff"' <<<"$calls" && fail "shut-down was asked although log-off wins: $calls"
press ctrl+alt+u
wait_for 10 visible || fail "CTRL+ALT+U did not bring the window back from the tray"
stop_nimbrel
echo "PASS"
