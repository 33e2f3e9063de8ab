#!/usr/bin/env bash
# The window on a Wine prefix in which Wine is running, on a desktop of its own (Xvfb, openbox):
# a run asked for (CTRL+ALT+H, with "perform cleaning" as its action) is refused with a message
# box, and nothing is cleaned. Started by wine_prefix_e2e.py while its Wine program runs:
#     wine_window_x11.sh NIMBREL PREFIX WORK
# WINEPREFIX, TMPDIR and the user are the caller's, so the wineserver's lock is found as the
# program will look for it.
set -euo pipefail
NIMBREL=$1 PREFIX=$2 WORK=$3

rm -rf "$WORK"
mkdir -p "$WORK"
ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}suppressions=$(realpath "$(dirname "$0")")/x11-asan.supp"
export ASAN_OPTIONS
source "$(dirname "$0")/../../tools/private-desktop.sh"
log="$PREFIX/drive_c/Program Files/Nimbrel/error.log"
fail() {
    echo "FAIL: $*" >&2
    [[ -f $log ]] && tail -n 15 "$log" >&2
    [[ -f $WORK/nimbrel.out ]] && tail -n 15 "$WORK/nimbrel.out" >&2
    exit 1
}
private_desktop "$WORK" || fail "the private desktop did not start"

loaded=$(grep -c "Finished Loading" "$log" 2>/dev/null) || loaded=0
"$NIMBREL" --machine "$PREFIX" >"$WORK/nimbrel.out" 2>&1 &
desktop_pids+=($!)
wait_for 60 xdotool search --onlyvisible --name '^Nimbrel$' || fail "the window did not appear"
wait_for 60 sh -c "[ \$(grep -c 'Finished Loading' '$log' 2>/dev/null) -gt $loaded ]" ||
    fail "the start-up did not finish"
sleep 1
xdotool keydown ctrl+alt+h
sleep 0.5
xdotool keyup ctrl+alt+h
wait_for 30 xdotool search --onlyvisible --name '^\[Nimbrel\] - Error$' ||
    fail "no message box came up for the refused run"
grep -q "The cleaning is not run: Wine is running in the prefix" "$log" ||
    fail "error.log does not say why the run was refused"
if grep -q "Started ClearIEHistory" "$log"; then fail "a step of the run was started"; fi
echo "the window refused the run with a message box"
