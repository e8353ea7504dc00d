#!/usr/bin/env bash
# Extracts archives of the two benchmark corpora (made with Info-ZIP `zip -r -q`) with our layer
# (unzip-bench), Info-ZIP `unzip -q -o` and `7zz x -y`, and prints wall time, CPU time (user + system) and
# the ratios to Info-ZIP. Each tool runs REPEAT times (default 3) on a warm file cache into an emptied
# folder; the fastest run counts. Then Open of archives of 1,000 and 10,000 small files in a main window:
# the time until every row is listed and one row's cost.
#   bench/unzip_bench.sh [CORPORA_DIR]     (default bench/out/corpora; made by make_corpora.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-"$root/build-bench-unzip"}
corpora=${1:-"$here/out/corpora"}
out="$here/out/unzip"
repeat=${REPEAT:-3}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELDRA_TESTS=OFF -DQUELDRA_BENCH=ON >/dev/null
cmake --build "$build" --target unzip-bench -j2 >/dev/null
driver="$build/bench/unzip-bench"
"$here/make_corpora.sh" "$corpora" >/dev/null
corpora=$(cd "$corpora" && pwd)
mkdir -p "$out"

# run DEST COMMAND...: the fastest of $repeat runs into an emptied DEST, as "wall cpu"
run() {
    local dest=$1
    shift
    local best="" t
    for _ in $(seq "$repeat"); do
        rm -rf "$dest"
        mkdir -p "$dest"
        sync
        t=$(mktemp)
        /usr/bin/time -f "%e %U %S" -o "$t" "$@" >/dev/null
        read -r wall user sys <"$t"
        rm -f "$t"
        if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
            best="$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')"
        fi
    done
    echo "$best"
}

for corpus in headers mixed; do
    archive="$out/$corpus.zip"
    if [ ! -f "$archive" ]; then
        (cd "$corpora" && zip -r -q "$archive.tmp" "$corpus")
        mv "$archive.tmp" "$archive"
    fi
    cat "$archive" >/dev/null # into the file cache
    files=$(find "$corpora/$corpus" -type f | wc -l)
    echo "== $corpus: $files files, $(stat -c %s "$archive") bytes of archive, $(du -sb "$corpora/$corpus" | cut -f1) bytes extracted"
    read -r iw ic < <(run "$out/x-unzip" unzip -q -o "$archive" -d "$out/x-unzip")
    read -r qw qc < <(run "$out/x-queldra" "$driver" extract "$archive" "$out/x-queldra")
    read -r sw sc < <(run "$out/x-7zz" 7zz x -y -bd "-o$out/x-7zz" "$archive")
    # The same names and bytes as Info-ZIP's output, or the figures mean nothing. (Not the source tree: zip
    # leaves out links it cannot follow.)
    if diff -r -q "$out/x-unzip" "$out/x-queldra" >/dev/null; then same="identical to unzip's"; else same="DIFFERS from unzip's"; fi
    printf "%-10s %9s %9s %11s %11s\n" tool "wall s" "cpu s" "wall/unzip" "cpu/unzip"
    for row in "unzip $iw $ic" "queldra $qw $qc" "7zz $sw $sc"; do
        set -- $row
        awk -v n="$1" -v w="$2" -v c="$3" -v iw="$iw" -v ic="$ic" \
            'BEGIN { printf "%-10s %9.2f %9.2f %11.3f %11.3f\n", n, w, c, w / iw, (ic > 0 ? c / ic : 0) }'
    done
    echo "queldra output: $same"
    rm -rf "$out/x-unzip" "$out/x-queldra" "$out/x-7zz"
done

echo "== Open"
for n in 1000 10000; do
    QT_QPA_PLATFORM=offscreen "$driver" open "$n" 2>&1 | grep -v XDG_RUNTIME_DIR
done
