#!/usr/bin/env bash
# The install rules, into a staging folder (DESTDIR) with the prefix a package uses: exactly the
# program, its desktop entry, the icon at each size in the hicolor theme (each picture the size its
# folder says) and the help pages; the desktop entry valid and naming what was installed; the
# installed program answering --help. Nothing is installed on the system itself.
# Run by CTest: install_tree.sh BUILD SOURCE WORK
set -euo pipefail
BUILD=$1 SOURCE=$2 WORK=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
rm -rf "$WORK"
mkdir -p "$WORK"
stage=$WORK/stage
DESTDIR=$stage cmake --install "$BUILD" --prefix /usr >"$WORK/install.log" ||
    fail "cmake --install: $(cat "$WORK/install.log")"

expected=(usr/bin/nimbrel usr/share/applications/nimbrel.desktop)
for size in 16 32 48 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/nimbrel.png")
done
for page in "$SOURCE"/data/help/*.htm; do
    expected+=("usr/share/doc/nimbrel/help/$(basename "$page")")
done
installed=$(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
[[ $installed == "$wanted" ]] ||
    fail "installed files differ from those expected:"$'\n'"$(diff <(echo "$wanted") <(echo "$installed"))"

# Each icon is the picture of its size, not another size renamed: its PNG header says so.
for size in 16 32 48 256; do
    read -r width height < <(python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
print(*struct.unpack(">II", data[16:24]))' "$stage/usr/share/icons/hicolor/${size}x${size}/apps/nimbrel.png") ||
        fail "the ${size}x${size} icon is not a PNG"
    [[ $width == "$size" && $height == "$size" ]] ||
        fail "the ${size}x${size} icon is ${width}x${height}"
done
cmp -s "$stage/usr/share/doc/nimbrel/help/nimbrel-help.htm" "$SOURCE/data/help/nimbrel-help.htm" ||
    fail "the installed help contents differ from data/help/nimbrel-help.htm"

# The desktop entry: valid, starting the installed program by name, with the installed icon.
entry=$stage/usr/share/applications/nimbrel.desktop
if command -v desktop-file-validate >/dev/null; then
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
    [[ -z $report ]] || fail "desktop-file-validate warns: $report"
else
    echo "note: desktop-file-validate not installed (desktop-file-utils); the entry's keys are still checked"
fi
key() { sed -n "s/^$1=//p" "$entry"; }
[[ $(key Type) == Application ]] || fail "the entry is not an application's"
exec_line=$(key Exec)
[[ -x $stage/usr/bin/${exec_line%% *} ]] || fail "Exec=$exec_line is not the installed program"
[[ -f $stage/usr/share/icons/hicolor/48x48/apps/$(key Icon).png ]] ||
    fail "Icon=$(key Icon) names no installed icon"

# The installed program runs, and is a position-independent executable.
help=$(HOME=$WORK/home "$stage/usr/bin/nimbrel" --help) || fail "the installed nimbrel --help exited $?"
grep -q -- "--clean" <<<"$help" || fail "nimbrel --help does not show the command line: $help"
if command -v readelf >/dev/null; then
    readelf -h "$stage/usr/bin/nimbrel" | grep -q "Type:.*DYN" ||
        fail "the program is not a position-independent executable: $(readelf -h "$stage/usr/bin/nimbrel" | grep Type:)"
fi
echo "installed ${#expected[@]} files as expected"
