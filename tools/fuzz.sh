#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each for SECONDS (default 300), JOBS at a time (default: the processors),
# with HOME and the XDG folders in a scratch folder. Each starts from its corpus in
# tests/fuzz/corpus/NAME, which it only reads; what it learns goes to a scratch corpus. Prints,
# per harness, the executions and the coverage reached, and any finding, kept as
# build-fuzz/findings/NAME-crash-... (add it to the corpus once its fault is mended).
#
#     bash tools/fuzz.sh [SECONDS [JOBS [NAME...]]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
jobs=${2:-$(nproc)}
shift $(($# > 2 ? 2 : $#))
names=("$@")
((${#names[@]})) || names=(wildcard profile keeplist regedit machine-ini mounts index-dat wine-reg)

command -v clang++ >/dev/null || { echo "clang++ is needed (Debian: clang)" >&2; exit 1; }
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_COMPILER=clang -DNIMBREL_FUZZ=ON >/dev/null
cmake --build build-fuzz --target nimbrel-fuzzers

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$HOME" build-fuzz/findings

run() { # NAME: one harness, its log in $work/NAME.log
    local name=$1 binary
    binary=build-fuzz/nimbrel-fuzz-$(tr -d - <<<"$name")
    [[ $name == profile ]] && binary=build-fuzz/nimbrel-fuzz-profileset
    [[ $name == mounts ]] && binary=build-fuzz/nimbrel-fuzz-mounttable
    mkdir -p "$work/corpus-$name"
    "$binary" "$work/corpus-$name" "tests/fuzz/corpus/$name" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=4096 -max_len=200000 -print_final_stats=1 \
        -artifact_prefix="build-fuzz/findings/$name-" >"$work/$name.log" 2>&1 || true
}

active=0
for name in "${names[@]}"; do
    run "$name" &
    if ((++active >= jobs)); then
        wait -n
        active=$((active - 1))
    fi
done
wait

status=0
for name in "${names[@]}"; do
    log="$work/$name.log"
    # A harness that fails at its first input has no figures to give.
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1 || true)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
    if grep -qE '^==[0-9]+==ERROR|^SUMMARY: |runtime error|deadly signal|Finding|-timeout|out-of-memory' "$log"; then
        echo "$name: FINDING after ${runs:-?} executions ($cov)"
        grep -E 'ERROR|SUMMARY|runtime error|what\(\)|Test unit written' "$log" | head -n 5 | sed 's/^/    /' || true
        status=1
    else
        echo "$name: ${runs:-?} executions in ${seconds} s, no finding; $cov"
    fi
done
exit "$status"
