#!/usr/bin/env bash
# A screenshot of a run in progress, docs/screenshot-progress.png: a demo machine with 300 MB of
# files in its temporary folder, the level High (7 passes), the window on a private desktop
# (Xvfb with a window manager, see private-desktop.sh), "Start Cleaning >>" clicked, the shot
# taken once the run is a good way in. Builds nothing: give it a build folder (default build/).
#
#     bash tools/screenshot-progress.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
for program in nimbrel nimbrel-demo; do
    if [[ ! -x $build/$program ]]; then
        echo "screenshot-progress: $build/$program is not built" >&2
        exit 1
    fi
done
command -v convert >/dev/null && command -v xwd >/dev/null ||
    { echo "screenshot-progress: needs imagemagick and x11-apps" >&2; exit 1; }

work="$build/screenshot-progress"
rm -rf "$work"
mkdir -p "$work"
source tools/private-desktop.sh
private_desktop "$work" || exit 1

"$build/nimbrel-demo" "$work/demo" >/dev/null
machine="$work/demo/machine"
temp=$(find "$machine/drive_c/Documents and Settings" -path '*/Local Settings/Temp' -type d |
       head -n 1)
for ((i = 1; i <= 300; i++)); do
    head -c 1048576 /dev/zero >"$temp/$(printf 'installer-cache-%03d.bin' "$i")"
done
# The level as the Secure Deletion tab stores High.
printf '\r\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\EraseSettings]\r\n"NoOverWrites"=" 7"\r\n' \
    >>"$machine/registry/HKEY_CURRENT_USER.reg"

"$build/nimbrel" --machine "$machine" >"$work/nimbrel.out" 2>&1 &
desktop_pids+=($!)
wait_for 60 xdotool search --onlyvisible --name '^Nimbrel$' ||
    { echo "screenshot-progress: no window" >&2; exit 1; }
window=$(xdotool search --onlyvisible --name '^Nimbrel$' | head -n 1)
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 1
xdotool mousemove --window "$window" 78 125 click 1 # Start Cleaning >>
# The first Start's question is answered with OK.
wait_for 10 xdotool search --onlyvisible --name '^\[Nimbrel\] - Start Cleaning$' ||
    { echo "screenshot-progress: the first Start asked nothing" >&2; exit 1; }
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^\[Nimbrel\] - Start Cleaning$' | head -n 1)"
xdotool key Return
percent() {
    xdotool getwindowname "$window" | sed -n 's/^Nimbrel – \([0-9]*\) %$/\1/p'
}
wait_for 300 sh -c "[ \"\$(xdotool getwindowname $window | sed -n 's/^Nimbrel – \([0-9]*\) %\$/\1/p')\" -ge 40 ] 2>/dev/null" ||
    { echo "screenshot-progress: the run did not get to 40 %" >&2; exit 1; }
mkdir -p docs
xwd -silent -id "$window" | convert xwd:- png:docs/screenshot-progress.png
echo "docs/screenshot-progress.png at $(percent) %"
