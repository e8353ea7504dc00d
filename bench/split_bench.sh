#!/usr/bin/env bash
# Splits a 1 GiB file into 200 parts (the splitter's most) of 5,368,832 bytes (5243 KB) with the part
# writer, which also hashes every part for the checksum file, against coreutils `split -b` of the same part
# size and `cp` of the same bytes. Then joins the parts in the program (checked against the checksum file)
# and with the generated shell script (which checks sizes and checksums first), against `cat` of the parts
# and `sha256sum -c` of the checksum file. Prints the best wall time of each over RUNS runs (default 3), with
# the CPU time and peak memory of that run, and the ratios. Source and parts stay in the page cache; WORK (default
# bench/out/split) holds them.
# Targets: split with checksums <= 1.0 x split -b; verified join in the program <= 0.5 x (cat + sha256sum -c).
# Usage: bench/split_bench.sh [WORK]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-"$root/build-bench"}
work=${1:-$root/bench/out/split}
runs=${RUNS:-3}
part=5368832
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

# timed COMMAND...: runs it after a sync and prints its wall time and CPU time (user + system), in seconds,
# and its peak memory in MiB, as "WALL/CPU/PEAK"
timed() {
    sync
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null
    tail -1 "$work/time.txt" | awk '{ printf "%.2f/%.2f/%.1f\n", $1, $2 + $3, $4 / 1024 }'
}
# best WALL/CPU/PEAK... : the run with the smallest wall time
best() { printf '%s\n' "$@" | sort -t/ -k1,1n | head -1; }
wall() { echo "$1" | cut -d/ -f1; }
cpu() { echo "$1" | cut -d/ -f2; }
peak() { echo "$1" | cut -d/ -f3; }
ratio() { awk -v a="$(wall "$1")" -v b="$(wall "$2")" 'BEGIN { printf "%.2f", a / b }'; }
show() { printf '%-28s %6s s wall %6s s CPU %7s MiB peak' "$1" "$(wall "$2")" "$(cpu "$2")" "$(peak "$2")"; }
# Two steps run one after the other: times add up, the peak is the larger.
sum() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, "/"); split(b, y, "/"); printf "%.2f/%.2f/%.1f", x[1] + y[1], x[2] + y[2], (x[3] > y[3] ? x[3] : y[3]) }'; }

ours_split=() peer_split=() peer_cp=() ours_join=() ours_sh=() peer_cat=() peer_check=()
for _ in $(seq "$runs"); do
    rm -rf "$work/ours" "$work/peer" "$work/joined" "$work/copy.bin"
    mkdir -p "$work/ours" "$work/peer" "$work/joined"

    # Each timed step starts with no dirty pages left by the one before, so neither pays for the other.
    ours_split+=($(timed "$driver" split "$src" "$part" "$work/ours/p"))
    peer_split+=($(timed split -b "$part" -a 3 -d "$src" "$work/peer/p."))
    peer_cp+=($(timed cp "$src" "$work/copy.bin"))
    rm -f "$work/copy.bin"

    ours_join+=($(timed "$driver" join "$work/ours/p.0" "$work/joined"))
    ours_sh+=($(timed "$work/ours/source.bin.sh"))
    peer_cat+=($(timed sh -c 'cat "$0"/p.* >"$0/joined.bin"' "$work/peer"))
    peer_check+=($(timed sh -c 'cd "$0" && sha256sum -c --quiet p.sha256' "$work/ours"))

    cmp -s "$src" "$work/joined/p" || { echo "the program's join differs from the source" >&2; exit 1; }
    cmp -s "$src" "$work/ours/source.bin" || { echo "the script's join differs from the source" >&2; exit 1; }
    cmp -s "$src" "$work/peer/joined.bin" || { echo "cat's join differs from the source" >&2; exit 1; }
done
parts=$(ls "$work/ours" | grep -c '^p\.[0-9]')
rm -rf "$work/ours" "$work/peer" "$work/joined" "$work/time.txt"

s_ours=$(best "${ours_split[@]}") s_peer=$(best "${peer_split[@]}") s_cp=$(best "${peer_cp[@]}")
j_ours=$(best "${ours_join[@]}") j_sh=$(best "${ours_sh[@]}")
j_cat=$(best "${peer_cat[@]}") j_check=$(best "${peer_check[@]}")
j_peer=$(sum "$j_cat" "$j_check")
printf 'split 1 GiB into %d parts of %d bytes (best wall time of %d)\n' "$parts" "$part" "$runs"
show '  part writer + SHA-256' "$s_ours"; echo
show '  split -b' "$s_peer"; printf '   ratio %s (target <= 1.0)\n' "$(ratio "$s_ours" "$s_peer")"
show '  cp' "$s_cp"; printf '   ratio %s\n' "$(ratio "$s_ours" "$s_cp")"
printf 'join (best wall time of %d)\n' "$runs"
show '  in the program, verified' "$j_ours"; printf '   ratio %s to cat + sha256sum -c (target <= 0.5)\n' \
    "$(ratio "$j_ours" "$j_peer")"
show '  .sh, verifying' "$j_sh"; printf '   ratio %s to cat + sha256sum -c\n' "$(ratio "$j_sh" "$j_peer")"
show '  cat' "$j_cat"; echo
show '  sha256sum -c' "$j_check"; echo
show '  cat + sha256sum -c' "$j_peer"; echo
