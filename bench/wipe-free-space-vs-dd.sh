#!/usr/bin/env bash
# The wipe of free space against the physical limit: `nimbrel --wipe-free-space` at the Standard
# level (one pass) on a 1 GiB ext4 image mounted by loop device, against
# `dd if=/dev/zero of=F bs=1M oflag=direct` until the file system is full, then `rm F` and a
# flush of the file system (the wipe ends with one too), on the same file system in the same run.
#
# The loop device writes through to the image with direct I/O, so neither side's writes can stop
# in the page cache of the image file; the image is written whole once before mkfs, so no side
# pays for allocating it. A demo machine lives in the image (its drive is what the wipe fills),
# with its sandboxed home beside it. Before every timed run the file system is unmounted and
# mounted again: each side starts from a cold cache and the same free space (checked and printed).
# One untimed pair first warms up; then ROUNDS pairs, the sides in turn, each round's ratio taken
# from its own pair. Needs root (losetup, mount): without it, it says so and exits 0.
#
#     bash bench/wipe-free-space-vs-dd.sh [BUILD [ROUNDS [DIR]]]   (defaults: build 5 /var/tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build} rounds=${2:-5} dir=${3:-/var/tmp}
build=$(realpath "$build")

if ((EUID != 0)); then
    echo "SKIP: needs root to attach a loop device and mount an ext4 image"
    exit 0
fi
for tool in mkfs.ext4 losetup mount umount dd; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done

work=$(mktemp -d "$dir/nimbrel-wipe-bench.XXXXXX")
image="$work/ext4.img" mnt="$work/mnt" loop="" mounted=0
cleanup() {
    if ((mounted)); then umount "$mnt" || umount -l "$mnt"; fi
    if [[ -n $loop ]]; then losetup -d "$loop"; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The image and the file system: every block of the image written once, every inode table and
# the journal laid out now (no lazy initialisation writing behind either side's back).
dd if=/dev/zero of="$image" bs=1M count=1024 oflag=direct status=none
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$image"
mkdir "$mnt"
loop=$(losetup -f --show --direct-io=on "$image")
[[ $(cat "/sys/block/${loop#/dev/}/loop/dio" 2>/dev/null) == 1 ]] ||
    echo "note: the loop device does not use direct I/O here; writes may stop in the page cache"
mount -t ext4 "$loop" "$mnt"
mounted=1

demo="$mnt/demo" home="$mnt/demo/home"
"$build/nimbrel-demo" "$demo" >/dev/null
reg="$demo/machine/registry/HKEY_CURRENT_USER.reg"
# The Standard level: one pass.
sed -i 's/^"NoOverWrites"=" [0-9]*"/"NoOverWrites"=" 0"/' "$reg"
grep -q '^"NoOverWrites"=" 0"' "$reg" || { echo "could not set the Standard level" >&2; exit 1; }
mkdir -m 700 "$work/runtime"

remount() {
    sync -f "$mnt"
    umount "$mnt"
    mounted=0
    mount -t ext4 "$loop" "$mnt"
    mounted=1
    df -B1 --output=avail "$mnt" | tail -n 1 | tr -d ' '
}

ms() { echo $((($2 - $1) / 1000000)); }

wipe() { # the wipe's wall time in ms; its summary row into $work/row
    local start end
    start=$(date +%s%N)
    HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
        XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" \
        XDG_RUNTIME_DIR="$work/runtime" env -u DISPLAY -u WAYLAND_DISPLAY \
        "$build/nimbrel" --wipe-free-space --yes --quiet --machine "$demo/machine" >"$work/out"
    end=$(date +%s%N)
    grep $'^Wipe Free Space\t' "$work/out" | cut -f 2 >"$work/row" ||
        { echo "the wipe printed no summary row:" >&2; cat "$work/out" >&2; exit 1; }
    [[ ! -e $demo/machine/drive_c/.nimbrel-free-space-wipe ]] ||
        { echo "the wipe left its folder behind" >&2; exit 1; }
    ms "$start" "$end"
}

fill() { # dd's wall time in ms; the bytes it wrote into $work/bytes
    local start end
    start=$(date +%s%N)
    dd if=/dev/zero of="$mnt/fill" bs=1M oflag=direct 2>"$work/dd.err" || true
    rm "$mnt/fill"
    sync -f "$mnt"
    end=$(date +%s%N)
    grep -q 'No space left on device' "$work/dd.err" ||
        { echo "dd did not end at a full file system:" >&2; cat "$work/dd.err" >&2; exit 1; }
    awk '/bytes/ { print $1 }' "$work/dd.err" >"$work/bytes"
    ms "$start" "$end"
}

source bench/lib.sh # median

# The warm-up pair; the first start of the program also installs its plugins in the home.
remount >/dev/null
wipe >/dev/null
remount >/dev/null
fill >/dev/null
free0=$(remount)
wipes=() fills=() ratios=()
for ((r = 1; r <= rounds; r++)); do
    # Turn about, so neither side always runs second.
    for side in $( ((r % 2)) && echo "wipe fill" || echo "fill wipe"); do
        free=$(remount)
        ((free == free0)) || echo "note: round $r, $side starts with $free bytes free, not $free0"
        if [[ $side == wipe ]]; then w=$(wipe); wipes+=("$w"); else f=$(fill); fills+=("$f"); fi
    done
    ratios+=("$(awk -v w="$w" -v f="$f" 'BEGIN { printf "%.3f", w / f }')")
done

range() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "min %s, max %s", v[1], v[NR] }'; }
w=$(printf '%s\n' "${wipes[@]}" | median)
f=$(printf '%s\n' "${fills[@]}" | median)
echo "1 GiB ext4 image by loop device (direct I/O), $free0 bytes free at each start; $rounds rounds, remounted before each run"
echo "nimbrel --wipe-free-space (Standard, 1 pass): ${wipes[*]} ms; median $w ms ($(range "${wipes[@]}"))"
echo "  $(cat "$work/row")"
echo "dd bs=1M oflag=direct until full, rm, sync:   ${fills[*]} ms; median $f ms ($(range "${fills[@]}"))"
echo "  $(cat "$work/bytes") bytes written"
echo "ratio nimbrel / dd, round by round: ${ratios[*]}"
printf '%s\n' "${ratios[@]}" | median | awk '{ printf "ratio nimbrel / dd (median of the rounds): %.2f (aim: at most 1.10)\n", $1 }'
