#!/usr/bin/env bash
# Whether the window stays live while it erases, and what that costs. On a private desktop (Xvfb,
# openbox, trayer; nothing of the user's is reached), "Start Cleaning >>" is clicked on a demo
# machine holding, in its temporary folder,
#   - big:   one file of 256 MiB, erased at 20 passes, and
#   - small: a folder of 2,000 files of 4 KiB, erased at 7 passes,
# and the main thread's longest stretch without polling for events during the run is taken
# (a library preloaded into the program records every stretch). The same run on an identical
# machine without a window (--clean) gives the ratio of the window's time to the headless time,
# in wall time and in processor time (user + system, every thread): the window's from the click
# until its last rows are shown, the headless process's whole, from wait4. Processor time is the
# figure to trust on a shared machine: other processes' builds stretch the wall time of both.
#
#     bash bench/window-stalls.sh [BUILD [ROUNDS [DIR]]]   (defaults: build, 3, a folder in /var/tmp)
#
# DIR should be on a real disk (not tmpfs), where flushing costs what it costs for a user.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
cmake --build "$build" --target nimbrel nimbrel-demo nimbrel-screen-probe nimbrel-pollgaps >/dev/null
rounds=${2:-3}
base=${3:-/var/tmp}
work=$(mktemp -d "$base/nimbrel-stalls.XXXXXX")
source tools/private-desktop.sh
cleanup() {
    desktop_stop
    rm -rf "$work"
}
trap cleanup EXIT
private_desktop "$work/desk"
probe=("$build/nimbrel-screen-probe")
button=("$PWD/data/xpcmdbutton.png" 18 21)

now_ns() { date +%s%N; }

machine() { # DIR KIND: a demo machine with the load of KIND and its pass count
    local dir=$1 kind=$2 temp hive passes
    "$build/nimbrel-demo" "$dir" >/dev/null
    temp=$(find "$dir/machine/drive_c/Documents and Settings" -maxdepth 3 \
        -path "*/Local Settings/Temp" ! -path "*/All Users/*" | head -n 1)
    if [[ $kind == big ]]; then
        head -c $((256 << 20)) /dev/urandom >"$temp/big.bin"
        passes=20
    else
        mkdir "$temp/small"
        for ((i = 0; i < 2000; i++)); do head -c 4096 /dev/urandom >"$temp/small/f$i.dat"; done
        passes=7
    fi
    hive="$dir/machine/registry/HKEY_CURRENT_USER.reg"
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\EraseSettings]\r\n"NoOverWrites"=" %d"\r\n' \
        "$passes" >>"$hive"
    # The first Start's question ("Don't ask again" ticked before) would hold the run up.
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\Startup]\r\n"DontAskBeforeCleaning"="1"\r\n' \
        >>"$hive"
    sync
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

window_run() { # KIND: prints "seconds cpu_seconds longest_ms over50 over120"
    local kind=$1 dir="$work/window-$1" gaps="$work/gaps-$1" log pid window X Y WIDTH HEIGHT
    machine "$dir" "$kind"
    log="$dir/machine/drive_c/Program Files/Nimbrel/error.log"
    : >"$gaps"
    HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" XDG_CONFIG_HOME="$dir/home/.config" \
        XDG_CACHE_HOME="$dir/home/.cache" XDG_STATE_HOME="$dir/home/.local/state" \
        NIMBREL_GAP_FILE="$gaps" NIMBREL_GAP_MIN_MS=5 \
        LD_PRELOAD="$build/libnimbrel-pollgaps.so" \
        "$build/nimbrel" --machine "$dir/machine" >"$work/window-$kind.out" 2>&1 &
    pid=$!
    desktop_pids+=($pid)
    wait_for 60 xdotool search --onlyvisible --name '^Nimbrel$' || { echo "no window" >&2; exit 1; }
    wait_for 60 grep -q "Finished Loading" "$log" || { echo "no start-up" >&2; exit 1; }
    window=$(xdotool search --onlyvisible --name '^Nimbrel$' | head -n 1)
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    sleep 1
    read -r bx by < <("${probe[@]}" find "${button[@]}" 0 0 0 6 6 "$X" "$Y" "$WIDTH" "$HEIGHT") ||
        { echo "no Start Cleaning >> button on the window" >&2; exit 1; }
    xdotool mousemove $((bx + 12)) $((by + 14))
    # The end is awaited by inotify (tail -F), not by looking again and again: a poller would
    # take from the run the very processor time this measures.
    local start end follower fd cpu0 cpu1
    exec {fd}< <(exec tail -n 0 -F "$log" 2>/dev/null)
    follower=$!
    sleep 0.3
    cpu0=$(cpu_ticks "$pid")
    start=$(now_ns)
    xdotool click 1
    timeout 1800 grep -m 1 -q -- "Finished Cleaning" <&"$fd" ||
        { echo "the window's run did not finish" >&2; exit 1; }
    end=$(now_ns)
    # The window still lays out and paints its last rows after the run's end is written: that
    # is the run's cost too. Idle, it takes nothing more in this second.
    sleep 1
    cpu1=$(cpu_ticks "$pid")
    kill "$follower" 2>/dev/null || true
    exec {fd}<&-
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    awk -v s="$start" -v e="$end" -v c=$((cpu1 - cpu0)) -v hz="$hz" '
        $1 >= s && $1 <= e { if ($2 > most) most = $2; if ($2 > 50e6) over50++; if ($2 > 120e6) over120++ }
        END { printf "%.2f %.2f %.1f %d %d\n", (e - s) / 1e9, c / hz, most / 1e6, over50, over120 }' "$gaps"
}

headless_run() { # KIND: prints "seconds cpu_seconds"
    local kind=$1 dir="$work/headless-$1"
    machine "$dir" "$kind"
    # GNU time takes the child's user and system time from wait4.
    HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" XDG_CONFIG_HOME="$dir/home/.config" \
        XDG_CACHE_HOME="$dir/home/.cache" XDG_STATE_HOME="$dir/home/.local/state" \
        DISPLAY= /usr/bin/time -f "%e %U %S" -o "$work/headless-$kind.time" \
        "$build/nimbrel" --clean --machine "$dir/machine" >"$work/headless-$kind.out"
    awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$work/headless-$kind.time"
}

source bench/lib.sh # median

for kind in ${KINDS:-big small}; do
    [[ $kind == big ]] && what="one 256 MiB file at 20 passes" ||
        what="2,000 files of 4 KiB at 7 passes"
    windows=() headlesses=() wcpus=() hcpus=() most=0 over50=0 over120=0
    for ((r = 1; r <= rounds; r++)); do
        # Turn about, so that neither always runs on a disk the other has just filled.
        if ((r % 2)); then
            read -r wsec wcpu m o50 o120 < <(window_run "$kind")
            read -r hsec hcpu < <(headless_run "$kind")
        else
            read -r hsec hcpu < <(headless_run "$kind")
            read -r wsec wcpu m o50 o120 < <(window_run "$kind")
        fi
        [[ -n ${wsec:-} ]] || exit 1
        grep -q '^Finished!' "$work/headless-$kind.out" ||
            { echo "the headless run did not finish" >&2; exit 1; }
        windows+=("$wsec") headlesses+=("$hsec") wcpus+=("$wcpu") hcpus+=("$hcpu")
        most=$(awk -v a="$most" -v b="$m" 'BEGIN { print (b > a) ? b : a }')
        over50=$((over50 + o50)) over120=$((over120 + o120))
        rm -rf "$work/window-$kind" "$work/headless-$kind"
    done
    w=$(printf '%s\n' "${windows[@]}" | median)
    h=$(printf '%s\n' "${headlesses[@]}" | median)
    wc=$(printf '%s\n' "${wcpus[@]}" | median)
    hc=$(printf '%s\n' "${hcpus[@]}" | median)
    echo "$what, $rounds rounds:"
    echo "  window:   wall ${windows[*]} s, median $w s; processor ${wcpus[*]} s, median $wc s"
    echo "  headless: wall ${headlesses[*]} s, median $h s; processor ${hcpus[*]} s, median $hc s"
    echo "  longest stretch without polling in the window's runs: $most ms;" \
        "$over50 stretches over 50 ms, $over120 over 120 ms"
    awk -v w="$w" -v h="$h" -v wc="$wc" -v hc="$hc" 'BEGIN {
        printf "  ratio window / headless: processor time %.2f, wall %.2f (aim: at most 1.10)\n",
               wc / hc, w / h }'
done
