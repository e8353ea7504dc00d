#!/usr/bin/env bash
# Splits a 1 GiB file into 1,413,120-byte parts with the splitter's part writer and with coreutils
# `split -b 1413120`, then joins the parts with the generated shell script (cat) and with plain cat.
# Prints the best wall time of each over RUNS runs (default 3) and the ratios. Source and parts stay in
# the page cache; WORK (default bench/out/split) holds them.
# Usage: bench/split_bench.sh [WORK]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench-split}
work=${1:-$root/bench/out/split}
runs=${RUNS:-3}
part=1413120
size=$((1024 * 1024 * 1024))

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELDRA_TESTS=OFF -DQUELDRA_BENCH=ON >/dev/null
cmake --build "$build" --target split-bench -j2 >/dev/null
driver=$build/bench/split-bench

mkdir -p "$work"
src=$work/source.bin
if [ ! -f "$src" ] || [ "$(stat -c %s "$src")" -ne "$size" ]; then
    head -c "$size" /dev/urandom >"$src.tmp"
    mv "$src.tmp" "$src"
fi
cat "$src" >/dev/null # into the page cache

# timed COMMAND...: runs it after a sync and prints its wall time in nanoseconds
timed() {
    sync
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    echo $((t1 - t0))
}
# best NANOSECONDS... : the smallest, in seconds
best() { printf '%s\n' "$@" | sort -n | head -1 | awk '{ printf "%.3f", $1 / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

ours_split=() peer_split=() ours_join=() peer_join=()
for _ in $(seq "$runs"); do
    rm -rf "$work/ours" "$work/peer"
    mkdir -p "$work/ours" "$work/peer"

    # Each timed step starts with no dirty pages left by the one before, so neither pays for the other.
    ours_split+=($(timed "$driver" "$src" "$part" "$work/ours/p"))
    peer_split+=($(timed split -b "$part" -a 3 -d "$src" "$work/peer/p."))
    ours_join+=($(timed "$work/ours/source.bin.sh"))
    peer_join+=($(timed sh -c 'cat "$0"/p.* >"$0/joined.bin"' "$work/peer"))

    cmp -s "$src" "$work/ours/source.bin" || { echo "our join differs from the source" >&2; exit 1; }
    cmp -s "$src" "$work/peer/joined.bin" || { echo "cat join differs from the source" >&2; exit 1; }
done
parts=$(ls "$work/ours" | grep -c '^p\.')
rm -rf "$work/ours" "$work/peer"

s_ours=$(best "${ours_split[@]}") s_peer=$(best "${peer_split[@]}")
j_ours=$(best "${ours_join[@]}") j_peer=$(best "${peer_join[@]}")
printf 'split 1 GiB into %d parts of %d bytes (best of %d)\n' "$parts" "$part" "$runs"
printf '  part writer  %s s\n  split -b     %s s\n  ratio        %s\n' "$s_ours" "$s_peer" "$(ratio "$s_ours" "$s_peer")"
printf 'join (best of %d)\n' "$runs"
printf '  .sh (cat)    %s s\n  cat          %s s\n  ratio        %s\n' "$j_ours" "$j_peer" "$(ratio "$j_ours" "$j_peer")"
