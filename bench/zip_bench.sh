#!/usr/bin/env bash
# Zips the benchmark corpora (bench/make_corpora.sh) with our zip engine (zip-bench), Info-ZIP's `zip -r -6`
# and `7zz a -tzip -mmt=2`, and the single 1 GiB file also with `pigz -6 -p 2`, and prints side by side for
# each: wall time, CPU time (user + system), peak memory (/usr/bin/time's %M), archive size, and the wall
# time, CPU time and size as ratios to Info-ZIP's. On a machine shared with other work the CPU ratio tells
# more than the wall ratio: tools on several threads lose more wall time to the others than zip -r does. Each tool runs REPEAT times (default 3) on a warm file cache; the
# fastest run counts.
#   bench/zip_bench.sh [CORPORA_DIR]     (default bench/out/corpora)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-"$root/build-bench"}
corpora=${1:-"$here/out/corpora"}
out="$here/out/zip"
repeat=${REPEAT:-3}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELDRA_TESTS=OFF -DQUELDRA_BENCH=ON \
    "${launcher[@]}" >/dev/null
cmake --build "$build" --target zip-bench -j2 >/dev/null
"$here/make_corpora.sh" "$corpora" >/dev/null
corpora=$(cd "$corpora" && pwd)
mkdir -p "$out"

# run NAME OUTPUT COMMAND...: the fastest of $repeat runs, as "wall cpu peak-KiB size"
run() {
    local name=$1 output=$2
    shift 2
    local best="" t status
    for _ in $(seq "$repeat"); do
        rm -f "$output"
        t=$(mktemp)
        status=0
        (cd "$corpora" && /usr/bin/time -f '%e %U %S %M' -o "$t" "$@" >/dev/null 2>&1) || status=$?
        # 7zz ends with 1 after warnings (the links to nothing in the headers); anything more is a failure.
        if [ "$status" -gt 1 ] || [ ! -s "$output" ]; then
            echo "$name failed with status $status" >&2
            exit 1
        fi
        # The last line: /usr/bin/time puts a line about a non-zero status before it.
        read -r wall user sys peak < <(tail -n 1 "$t")
        rm -f "$t"
        if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
            best="$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') $peak"
        fi
    done
    echo "$best $(stat -c %s "$output")"
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
printf "%-8s %-8s %8s %8s %9s %12s %9s %9s %9s\n" corpus tool "wall s" "cpu s" "peak MiB" "size" "wall/zip" "cpu/zip" \
    "size/zip"
for corpus in headers mixed single; do
    # Warm the file cache so every tool reads from memory.
    tar -cf - -C "$corpora" "$corpus" | cat >/dev/null
    rows=()
    rows+=("zip-r $(run zip-r "$out/$corpus-zip.zip" zip -r -q -6 "$out/$corpus-zip.zip" "$corpus")")
    rows+=("queldra $(run queldra "$out/$corpus-queldra.zip" "$build/bench/zip-bench" "$corpus" "$out/$corpus-queldra.zip")")
    rows+=("7zz $(run 7zz "$out/$corpus-7zz.zip" 7zz a -tzip -mmt=2 -bd "$out/$corpus-7zz.zip" "$corpus")")
    if [ "$corpus" = single ]; then
        rows+=("pigz $(run pigz "$out/$corpus-pigz.gz" sh -c "pigz -6 -p 2 -c single/big.bin >'$out/$corpus-pigz.gz'")")
    fi
    set -- ${rows[0]}
    zw=$2 zc=$3 zs=$5
    for row in "${rows[@]}"; do
        set -- $row
        awk -v c="$corpus" -v n="$1" -v w="$2" -v u="$3" -v m="$4" -v s="$5" -v zw="$zw" -v zc="$zc" -v zs="$zs" \
            'BEGIN { printf "%-8s %-8s %8.2f %8.2f %9.0f %12d %9.3f %9.3f %9.4f\n", c, n, w, u, m / 1024, s, w / zw,
                     u / zc, s / zs }'
    done
done
echo "files: headers $(find "$corpora/headers" -type f | wc -l), mixed $(find "$corpora/mixed" -type f | wc -l);" \
    "bytes: headers $(du -sb "$corpora/headers" | cut -f1), mixed $(du -sb "$corpora/mixed" | cut -f1)," \
    "single $(stat -c %s "$corpora/single/big.bin"); $(nproc) cores, fastest of $repeat runs;" \
    "load average before: $load"
