#!/usr/bin/env bash
# Splits a 1 GiB file into 200 parts (the splitter's most) of 5,368,832 bytes (5243 KB) with the part
# writer, which also hashes every part for the checksum file, against coreutils `split -b` of the same part
# size and `cp` of the same bytes. Then joins the parts in the program (checked against the checksum file)
# and with the generated shell script (which checks sizes and checksums first), against `cat` of the parts
# and `sha256sum -c` of the checksum file. Prints the best wall time of each over RUNS runs (default 3) and
# the ratios. Source and parts stay in the page cache; WORK (default bench/out/split) holds them.
# Targets: split with checksums <= 1.5 x split -b; verified join in the program <= 0.5 x (cat + sha256sum -c).
# Usage: bench/split_bench.sh [WORK]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench-split}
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
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + b }'; }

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
rm -rf "$work/ours" "$work/peer" "$work/joined"

s_ours=$(best "${ours_split[@]}") s_peer=$(best "${peer_split[@]}") s_cp=$(best "${peer_cp[@]}")
j_ours=$(best "${ours_join[@]}") j_sh=$(best "${ours_sh[@]}")
j_cat=$(best "${peer_cat[@]}") j_check=$(best "${peer_check[@]}")
j_peer=$(sum "$j_cat" "$j_check")
printf 'split 1 GiB into %d parts of %d bytes (best of %d)\n' "$parts" "$part" "$runs"
printf '  part writer + SHA-256     %s s\n' "$s_ours"
printf '  split -b                  %s s   ratio %s (target <= 1.5)\n' "$s_peer" "$(ratio "$s_ours" "$s_peer")"
printf '  cp                        %s s   ratio %s\n' "$s_cp" "$(ratio "$s_ours" "$s_cp")"
printf 'join (best of %d)\n' "$runs"
printf '  in the program, verified  %s s\n' "$j_ours"
printf '  .sh, verifying            %s s\n' "$j_sh"
printf '  cat                       %s s\n' "$j_cat"
printf '  sha256sum -c              %s s\n' "$j_check"
printf '  cat + sha256sum -c        %s s   program ratio %s (target <= 0.5), .sh ratio %s\n' "$j_peer" \
    "$(ratio "$j_ours" "$j_peer")" "$(ratio "$j_sh" "$j_peer")"
