#!/usr/bin/env bash
# What a preview costs beside the cleaning it shows: `nimbrel --preview` of a demo machine (its
# stored level, 7 passes, which a preview never writes) against `nimbrel --clean` of an identical
# machine set to the Standard level (one pass), the cheapest cleaning there is. Both machines get
# the same extra load in the temporary folder: FILES small files and one file of BIG MiB. Each
# round makes a fresh pair and times the two runs in turn; the medians and their ratio are
# printed. HOME and the XDG folders are the demo's own sandboxed home.
#
#     bash bench/preview-vs-clean.sh [BUILD [ROUNDS [FILES [BIG]]]]   (defaults: build 7 2000 64)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build} rounds=${2:-7} files=${3:-2000} big=${4:-64}
work=$(mktemp -d /var/tmp/nimbrel-preview-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

plant() { # DEMO: the extra load, in the profile's temporary folder
    local temp
    temp=$(find "$1/machine/drive_c/Documents and Settings" -maxdepth 3 -path "*/Local Settings/Temp" \
           ! -path "*/All Users/*" | head -n 1)
    mkdir -p "$temp/load"
    for ((i = 0; i < files; i++)); do printf 'trace %d\n' "$i" >"$temp/load/f$i.tmp"; done
    head -c $((big * 1024 * 1024)) /dev/urandom >"$temp/big.bin"
}

timed() { # DEMO MODE: the run's wall time in ms; its summary row into DEMO.summary
    local home="$1/home" start end
    start=$(date +%s%N)
    HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
        XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" \
        "$build/nimbrel" "$2" --machine "$1/machine" >"$1.out"
    end=$(date +%s%N)
    grep '^Finished!' "$1.out" | sed 's/; Time taken.*//' >"$1.summary"
    echo $(((end - start) / 1000000))
}

source bench/lib.sh # median

previews=() cleans=()
for ((r = 1; r <= rounds; r++)); do
    rm -rf "$work/p" "$work/c"
    "$build/nimbrel-demo" "$work/p" >/dev/null
    "$build/nimbrel-demo" "$work/c" >/dev/null
    plant "$work/p"
    plant "$work/c"
    # The Standard level: one pass written before a file goes.
    sed -i 's/^"NoOverWrites"=" 7"/"NoOverWrites"=" 0"/' "$work/c/machine/registry/HKEY_CURRENT_USER.reg"
    grep -q '^"NoOverWrites"=" 0"' "$work/c/machine/registry/HKEY_CURRENT_USER.reg" ||
        { echo "could not set the Standard level" >&2; exit 1; }
    sync
    # Turn about, so neither always runs on a warmer cache.
    if ((r % 2)); then
        previews+=("$(timed "$work/p" --preview)")
        cleans+=("$(timed "$work/c" --clean)")
    else
        cleans+=("$(timed "$work/c" --clean)")
        previews+=("$(timed "$work/p" --preview)")
    fi
    cmp -s "$work/p.summary" "$work/c.summary" ||
        { echo "the figures differ: $(cat "$work/p.summary") / $(cat "$work/c.summary")" >&2; exit 1; }
done
p=$(printf '%s\n' "${previews[@]}" | median)
c=$(printf '%s\n' "${cleans[@]}" | median)
echo "demo machine with $files more files and one of $big MiB, $rounds rounds"
echo "preview (7 passes stored, none written): ${previews[*]} ms; median $p ms"
echo "clean at the Standard level (1 pass):   ${cleans[*]} ms; median $c ms"
echo "$(cat "$work/p.summary")"
awk -v p="$p" -v c="$c" 'BEGIN { printf "ratio preview / clean: %.2f (aim: at most 1.20)\n", p / c }'
