#!/usr/bin/env bash
# What the program costs while it sits idle in the tray, waiting for a key event to look at its
# hot keys: the CPU time it takes over a quiet minute (and how often it wakes), beside trayer, the
# notification area program sitting idle on the same private desktop in the same minute.
#
#     bash bench/idle-in-tray.sh [BUILD [SECONDS]]     (defaults: build, 60)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build} seconds=${2:-60}
work=$(mktemp -d)
source tools/private-desktop.sh
private_desktop "$work"
tray=${desktop_pids[-1]} # this desktop's own trayer: others may run beside it
"$build/nimbrel-demo" "$work/demo" >/dev/null
"$build/nimbrel" --machine "$work/demo/machine" m >"$work/nimbrel.out" 2>&1 &
pid=$!
desktop_pids+=($pid)
log="$work/demo/machine/drive_c/Program Files/Nimbrel/error.log"
wait_for 60 grep -q "Finished Loading" "$log" || { echo "nimbrel did not start" >&2; exit 1; }
sleep 5 # start-up settles

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Every thread's: Qt reads the X connection and the session bus on threads of its own.
wakeups() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'; }
hz=$(getconf CLK_TCK)
n0=$(ticks "$pid") t0=$(ticks "$tray") w0=$(wakeups "$pid") start=$(date +%s.%N)
sleep "$seconds"
n1=$(ticks "$pid") t1=$(ticks "$tray") w1=$(wakeups "$pid") end=$(date +%s.%N)
awk -v n=$((n1 - n0)) -v t=$((t1 - t0)) -v w=$((w1 - w0)) -v hz="$hz" -v s="$start" -v e="$end" '
BEGIN {
    wall = e - s
    printf "idle in the tray for %.1f s\n", wall
    printf "nimbrel: %.2f s of CPU (%.3f%% of one core), %.2f wake-ups a second (%d in all)\n",
           n / hz, 100 * n / hz / wall, w / wall, w
    printf "trayer:  %.2f s of CPU (%.3f%% of one core)\n", t / hz, 100 * t / hz / wall
}'
rm -rf "$work"
