#!/usr/bin/env bash
# The owner-drawn controls on a real X server with a real window manager, as a user sees them: the
# pixels of "Start Cleaning >>" change to the hover look under the pointer and back when it leaves,
# and Alt+S on the Cleaning tab ticks all 17 boxes. Pixels are read back from the screen and
# compared with the cells of the program's own picture strips. Nothing here reaches the user's own
# display, buses or home.
# Run by CTest: owner_drawn_x11.sh NIMBREL DEMO PROBE DATA WORK
set -euo pipefail
NIMBREL=$1 DEMO=$2 PROBE=$3 DATA=$4 WORK=$5

rm -rf "$WORK"
mkdir -p "$WORK"
ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}suppressions=$(realpath "$(dirname "$0")")/x11-asan.supp"
export ASAN_OPTIONS
source "$(dirname "$0")/../../tools/private-desktop.sh"
log="$WORK/demo/machine/drive_c/Program Files/Nimbrel/error.log"
fail() {
    echo "FAIL: $*" >&2
    [[ -f $WORK/nimbrel.out ]] && tail -n 15 "$WORK/nimbrel.out" >&2
    exit 1
}
private_desktop "$WORK" || fail "the private desktop did not start"
"$DEMO" "$WORK/demo" >/dev/null

button=("$DATA/xpcmdbutton.png" 18 21)
glyph=("$DATA/xpcheckbox.png" 13 13)
away() { xdotool mousemove 2 790; } # off the window, clear of the notification area

away
"$NIMBREL" --machine "$WORK/demo/machine" >"$WORK/nimbrel.out" 2>&1 &
desktop_pids+=($!)
wait_for 60 xdotool search --onlyvisible --name '^Nimbrel$' || fail "the window did not appear"
wait_for 60 grep -q "Finished Loading" "$log" || fail "the start-up did not finish"
window=$(xdotool search --onlyvisible --name '^Nimbrel$' | head -n 1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
eval "$(xdotool getwindowgeometry --shell "$window")" # X Y WIDTH HEIGHT
sleep 1

echo "1. Start Cleaning >> under the pointer and off it"
# The first button in reading order is "Start Cleaning >>": find its top-left corner (the corner
# and the start of its edges, 6 x 6, as drawn from the normal cell).
read -r bx by < <("$PROBE" find "${button[@]}" 0 0 0 6 6 "$X" "$Y" "$WIDTH" "$HEIGHT") ||
    fail "no button in its normal look on the window"
normal=$("$PROBE" cellpixel "${button[@]}" 0 4 4)
hover=$("$PROBE" cellpixel "${button[@]}" 3 4 4)
[[ $normal != "$hover" ]] || fail "the strip's normal and hover cells look alike"
pixel() { "$PROBE" pixel $((bx + 4)) $((by + 4)); }
[[ $(pixel) == "$normal" ]] || fail "the button does not show its normal cell: $(pixel)"
xdotool mousemove $((bx + 12)) $((by + 14))
wait_for 5 sh -c "[ \"\$('$PROBE' pixel $((bx + 4)) $((by + 4)))\" = '$hover' ]" ||
    fail "no hover look under the pointer: $(pixel), the hover cell is $hover"
away
wait_for 5 sh -c "[ \"\$('$PROBE' pixel $((bx + 4)) $((by + 4)))\" = '$normal' ]" ||
    fail "the hover look stayed after the pointer left: $(pixel)"

echo "2. Alt+D, then Alt+S on the Cleaning tab"
xdotool key --window "$window" ctrl+Tab
sleep 0.5
ticked() { "$PROBE" count "${glyph[@]}" 4 "$X" "$Y" "$WIDTH" "$HEIGHT"; }
clear() { "$PROBE" count "${glyph[@]}" 0 "$X" "$Y" "$WIDTH" "$HEIGHT"; }
xdotool key --window "$window" alt+d
wait_for 5 sh -c "[ \$('$PROBE' count ${glyph[*]} 0 $X $Y $WIDTH $HEIGHT) -eq 17 ]" ||
    fail "Alt+D left $(clear) of 17 boxes clear"
[[ $(ticked) -eq 0 ]] || fail "$(ticked) boxes still ticked after Alt+D"
xdotool key --window "$window" alt+s
wait_for 5 sh -c "[ \$('$PROBE' count ${glyph[*]} 4 $X $Y $WIDTH $HEIGHT) -eq 17 ]" ||
    fail "Alt+S ticked $(ticked) of 17 boxes"
[[ $(clear) -eq 0 ]] || fail "$(clear) boxes still clear after Alt+S"
echo "PASS"
