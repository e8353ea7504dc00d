#!/usr/bin/env bash
# Extraction side by side: archives of the two benchmark corpora (made with Info-ZIP `zip -r -q`) extracted
# by our layer (unzip-bench), Info-ZIP `unzip -q -o`, `bsdtar -x` (libarchive) and `7zz x -y`; then Open of
# an archive of 10,000 small files in a main window (extraction and listing, and the listing alone); then
# the icon reader on crafted programs. For each: wall time, CPU time (user + system), peak memory
# (/usr/bin/time's %M) and the ratios to unzip. Each tool runs REPEAT times (default 3) on a warm file cache
# into an emptied folder; the fastest run counts.
#   bench/unzip_bench.sh [CORPORA_DIR]     (default bench/out/corpora; made by make_corpora.sh)
# Targets: extraction <= 0.35 x unzip and ahead of bsdtar; listing of 10,000 files <= 0.3 s; peak <= 300 MiB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-"$root/build-bench"}
corpora=${1:-"$here/out/corpora"}
out="$here/out/unzip"
repeat=${REPEAT:-3}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELDRA_TESTS=OFF -DQUELDRA_BENCH=ON >/dev/null
cmake --build "$build" --target unzip-bench open-bench -j2 >/dev/null
driver="$build/bench/unzip-bench"
open_driver="$build/bench/open-bench"
"$here/make_corpora.sh" "$corpora" >/dev/null
corpora=$(cd "$corpora" && pwd)
mkdir -p "$out"

# run DEST COMMAND...: the fastest of $repeat runs into an emptied DEST, as "wall cpu peak-MiB"
run() {
    local dest=$1
    shift
    local best="" t
    for _ in $(seq "$repeat"); do
        rm -rf "$dest"
        mkdir -p "$dest"
        sync
        t=$(mktemp)
        /usr/bin/time -f "%e %U %S %M" -o "$t" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; cat "$t" >&2; }
        read -r wall user sys peak < <(tail -1 "$t")
        rm -f "$t"
        if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
            best="$wall $(awk -v u="$user" -v s="$sys" -v m="$peak" 'BEGIN { printf "%.2f %.1f", u + s, m / 1024 }')"
        fi
    done
    echo "$best"
}

row() { # NAME WALL CPU PEAK: one line, with the ratios to unzip ($iw, $ic)
    awk -v n="$1" -v w="$2" -v c="$3" -v m="$4" -v iw="$iw" -v ic="$ic" \
        'BEGIN { printf "%-10s %8.2f %8.2f %9.1f %11.3f %10.3f\n", n, w, c, m, w / iw, (ic > 0 ? c / ic : 0) }'
}

for corpus in headers mixed; do
    archive="$out/$corpus.zip"
    if [ ! -f "$archive" ]; then
        (cd "$corpora" && zip -r -q "$archive.tmp" "$corpus")
        mv "$archive.tmp" "$archive"
    fi
    cat "$archive" >/dev/null # into the file cache
    files=$(find "$corpora/$corpus" -type f | wc -l)
    echo "== extract $corpus: $files files, $(stat -c %s "$archive") bytes of archive, $(du -sb "$corpora/$corpus" | cut -f1) bytes extracted"
    read -r iw ic im < <(run "$out/x-unzip" unzip -q -o "$archive" -d "$out/x-unzip")
    read -r qw qc qm < <(run "$out/x-queldra" "$driver" extract "$archive" "$out/x-queldra")
    read -r bw bc bm < <(run "$out/x-bsdtar" bsdtar -x -f "$archive" -C "$out/x-bsdtar")
    read -r sw sc sm < <(run "$out/x-7zz" 7zz x -y -bd "-o$out/x-7zz" "$archive")
    # The same names and bytes as Info-ZIP's output, or the figures mean nothing. (Not the source tree: zip
    # leaves out links it cannot follow.)
    if diff -r -q "$out/x-unzip" "$out/x-queldra" >/dev/null; then same="identical to unzip's"; else same="DIFFERS from unzip's"; fi
    printf "%-10s %8s %8s %9s %11s %10s\n" tool "wall s" "cpu s" "peak MiB" "wall/unzip" "cpu/unzip"
    row unzip "$iw" "$ic" "$im"
    row queldra "$qw" "$qc" "$qm"
    row bsdtar "$bw" "$bc" "$bm"
    row 7zz "$sw" "$sc" "$sm"
    echo "queldra output: $same"
    rm -rf "$out/x-unzip" "$out/x-queldra" "$out/x-bsdtar" "$out/x-7zz"
done

echo "== Open (extraction into the work folder, then the listing) and the listing alone"
for n in 1000 10000; do
    t=$(mktemp)
    QT_QPA_PLATFORM=offscreen /usr/bin/time -f "%M" -o "$t" "$open_driver" "$n" 2>&1 | grep -v XDG_RUNTIME_DIR
    echo "  peak $(awk '{ printf "%.1f", $1 / 1024 }' "$t") MiB"
    rm -f "$t"
done

echo "== Icon reader on crafted programs"
"$driver" icon
