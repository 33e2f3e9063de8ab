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
# In the sanitizer build: a report from inside a system library that is not ours to mend.
ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}suppressions=$(realpath "$(dirname "$0")")/x11-asan.supp"
export ASAN_OPTIONS
source "$(dirname "$0")/../../tools/private-desktop.sh"
log="$WORK/demo/machine/drive_c/Program Files/Nimbrel/error.log"
fail() {
    echo "FAIL: $*" >&2
    [[ -f $log ]] && tail -n 15 "$log" >&2
    [[ -f $WORK/nimbrel.out ]] && tail -n 15 "$WORK/nimbrel.out" >&2
    exit 1
}
export XDG_SESSION_ID=e2e-session
private_desktop "$WORK" --logind || fail "the private desktop did not start"
bus=$desktop_bus

"$DEMO" "$WORK/demo" >/dev/null
hive="$WORK/demo/machine/registry/HKEY_CURRENT_USER.reg"
# Settings as the options tab leaves them; a key given again replaces the values before it.
settings() {
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\%s]\r\n' "$1" >>"$hive"
    shift
    local pair
    for pair in "$@"; do printf '"%s"="%s"\r\n' "${pair%%=*}" "${pair#*=}" >>"$hive"; done
}

# During a run the title carries the run's percentage ("Nimbrel – 42 %").
visible() { xdotool search --onlyvisible --name '^Nimbrel( – [0-9]+ %)?$'; }
hidden() { ! visible; }
press() { # holds a combination as a user does, long enough for a poll every 10 ms to see it
    xdotool keydown "$1"
    sleep 0.5
    xdotool keyup "$1"
}
count() { # lines of error.log holding a text; 0 before there is a log
    local n
    n=$(grep -c -- "$1" "$log" 2>/dev/null) || true
    echo "${n:-0}"
}
start_nimbrel() {
    local loaded
    loaded=$(count "Finished Loading")
    "$NIMBREL" --machine "$WORK/demo/machine" >"$WORK/nimbrel.out" 2>&1 &
    nimbrel=$!
    desktop_pids+=($nimbrel)
    wait_for 60 visible || fail "the window did not appear"
    # The poll runs between events: wait until the start-up's work is done.
    wait_for 60 sh -c "[ \$(grep -c 'Finished Loading' '$log') -gt $loaded ]" ||
        fail "the start-up did not finish"
    sleep 1
}
stop_nimbrel() {
    kill "$nimbrel"
    wait "$nimbrel" 2>/dev/null || true
}

echo "1. CTRL+ALT+H hides and cleans, CTRL+ALT+U brings the window back, the schedule runs"
settings HotKeyActions Hide=1 PerformCleaning=1 MinimizeWindows=0 Logoff=0 Shutdown=0
settings Scheduling NoSchedule=1 ScheduleDay=0 ScheduleHour=0 ScheduleMinutes=1 ScheduleMin=1
start_nimbrel
finished=$(count "Finished Cleaning") steps=$(count "Started ClearIEHistory")
press ctrl+alt+h
wait_for 10 hidden || fail "CTRL+ALT+H did not hide the window"
[[ $(count "Finished Cleaning") -gt $finished ]] ||
    wait_for 90 sh -c "[ \$(grep -c 'Finished Cleaning' '$log') -gt $finished ]" ||
    fail "no run reached error.log after CTRL+ALT+H"
[[ $(count "Started ClearIEHistory") -gt $steps ]] || fail "the run's steps left no record"
sleep 1 # the keys were let go long ago: no run is left to start
hotkey_runs=$(count "Started Cleaning")
[[ $hotkey_runs -eq $(count "Finished Cleaning") ]] || fail "a run is still going on"
ran_at=$SECONDS
hidden || fail "the window came back by itself"
press ctrl+alt+u
wait_for 10 visible || fail "CTRL+ALT+U did not bring the window back"
wait_for 70 sh -c "[ \$(grep -c 'Started Cleaning' '$log') -gt $hotkey_runs ]" ||
    fail "no scheduled run within 70 s of the last run"
echo "   scheduled run after $((SECONDS - ran_at)) s"
stop_nimbrel

echo "2. Minimise-all with openbox: the other window iconic, ours in the tray; log-off asked"
settings HotKeyActions Hide=0 PerformCleaning=0 MinimizeWindows=1 Logoff=1 Shutdown=1
settings Scheduling NoSchedule=0
xlogo >/dev/null 2>&1 &
desktop_pids+=($!)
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

echo "3. One press, one run; Esc and the close box ask as Stop does, and Yes stops the run"
temp=$(find "$WORK/demo/machine/drive_c/Documents and Settings" -maxdepth 3 -type d \
    -path "*/Local Settings/Temp" | head -n 1)
[[ -n $temp ]] || fail "the demo machine has no temporary folder"
big=1500
plant_temp() { # enough for a run at 20 passes to last long after the keys are pressed
    local i
    for ((i = 1; i <= big; i++)); do
        [[ -e $temp/big$i.tmp ]] || head -c 65536 /dev/zero >"$temp/big$i.tmp"
    done
}
left() { find "$temp" -name 'big*.tmp' | wc -l; }
box() { xdotool search --onlyvisible --name '^Confirmation$'; }
answer() { # activates the question and presses a key there
    xdotool windowactivate --sync "$(box | head -n 1)"
    xdotool key "$1"
}
started() { count "Started Cleaning"; }
run_going() { # a run started by the hot key has reached the temporary folder
    wait_for 60 sh -c "[ \$(find '$temp' -name 'big*.tmp' | wc -l) -lt $big ]" ||
        fail "the run did not reach the temporary folder"
}
settings HotKeyActions Hide=0 PerformCleaning=1 MinimizeWindows=0 Logoff=0 Shutdown=0
settings EraseSettings NoOverWrites=" 20"
plant_temp
start_nimbrel
ours=$(visible | head -n 1)
runs=$(started) finished=$(count "Finished Cleaning")
press ctrl+alt+h # held half a second: fifty polls
run_going
xdotool windowactivate --sync "$ours"
xdotool key Escape
wait_for 10 box || fail "Esc during the run did not ask whether to stop"
answer alt+y
wait_for 60 sh -c "[ \$(grep -c 'Finished Cleaning' '$log') -gt $finished ]" ||
    fail "the run did not stop after Esc and Yes"
[[ $(started) -eq $((runs + 1)) ]] || fail "one press started $(($(started) - runs)) runs"
kept=$(left)
[[ $kept -gt 0 ]] || fail "Stop came after the whole folder was erased"
sleep 2
[[ $(left) -eq $kept ]] || fail "files went after Stop: $kept, then $(left)"
[[ $(started) -eq $((runs + 1)) ]] || fail "a run started after Stop"
echo "   Esc stopped the run with $kept of $big files left"

plant_temp
runs=$(started) finished=$(count "Finished Cleaning")
press ctrl+alt+h
run_going
xdotool windowactivate --sync "$ours"
xdotool key alt+F4
wait_for 10 box || fail "closing the window during the run did not ask whether to stop"
answer Return # No, the default
sleep 2
visible >/dev/null || fail "No closed the window"
before=$(left)
sleep 2
[[ $(left) -lt $before ]] || fail "the run did not go on after No"
xdotool windowactivate --sync "$ours"
xdotool key alt+F4
wait_for 10 box || fail "the second close did not ask"
answer alt+y
wait_for 60 sh -c "! kill -0 $nimbrel" || fail "the window did not close once the run stopped"
[[ $(started) -eq $((runs + 1)) ]] || fail "one press started $(($(started) - runs)) runs"
kept=$(left)
[[ $kept -gt 0 ]] || fail "Stop came after the whole folder was erased"
[[ $(count "Finished Cleaning") -gt $finished ]] || fail "the run did not end before the program"
echo "   the close box stopped the run with $kept of $big files left, then closed"
echo "PASS"
