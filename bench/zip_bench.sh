#!/usr/bin/env bash
# Zips the two benchmark corpora with our zip layer (zip-bench), Info-ZIP's `zip -r -q` (level 6) and
# `7zz a -tzip -mmt=2`, and prints wall time, CPU time (user + system) and archive size for each, with the
# ratios to Info-ZIP. Each tool runs REPEAT times (default 3) on a warm file cache; the fastest run counts.
#   bench/zip_bench.sh [CORPORA_DIR]     (default bench/out/corpora; made by make_corpora.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-"$root/build-bench"}
corpora=${1:-"$here/out/corpora"}
out="$here/out/zip"
repeat=${REPEAT:-3}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELDRA_TESTS=OFF -DQUELDRA_BENCH=ON >/dev/null
cmake --build "$build" --target zip-bench -j2 >/dev/null
"$here/make_corpora.sh" "$corpora" >/dev/null
corpora=$(cd "$corpora" && pwd)
mkdir -p "$out"

# Wall, user and system seconds of a timed command and the processes it waits for.
TIMEFORMAT='%R %U %S'

# run NAME ARCHIVE COMMAND...: the fastest of $repeat runs, as "wall cpu size"
run() {
    local archive=$2
    shift 2
    local best="" t
    for _ in $(seq "$repeat"); do
        rm -f "$archive"
        t=$(mktemp)
        status=0
        { time (cd "$corpora" && "$@" >/dev/null 2>&1); } 2>"$t" || status=$?
        # 7zz ends with 1 after warnings (the links to nothing in the headers); anything more is a failure.
        if [ "$status" -gt 1 ] || [ ! -s "$archive" ]; then
            echo "$1 failed with status $status" >&2
            exit 1
        fi
        read -r wall user sys <"$t"
        rm -f "$t"
        if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
            best="$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')"
        fi
    done
    echo "$best $(stat -c %s "$archive")"
}

for corpus in headers mixed; do
    # Warm the file cache so every tool reads from memory.
    tar -cf - -C "$corpora" "$corpus" | cat >/dev/null
    files=$(find "$corpora/$corpus" -type f | wc -l)
    bytes=$(du -sb "$corpora/$corpus" | cut -f1)
    echo "== $corpus: $files files, $bytes bytes"
    read -r iw ic is < <(run infozip "$out/$corpus-infozip.zip" zip -r -q "$out/$corpus-infozip.zip" "$corpus")
    read -r qw qc qs < <(run queldra "$out/$corpus-queldra.zip" "$build/bench/zip-bench" "$corpus" "$out/$corpus-queldra.zip")
    read -r sw sc ss < <(run 7zz "$out/$corpus-7zz.zip" 7zz a -tzip -mmt=2 -bd "$out/$corpus-7zz.zip" "$corpus")
    printf "%-10s %9s %9s %12s %11s %11s\n" tool "wall s" "cpu s" "size" "wall/zip" "size/zip"
    for row in "zip-r $iw $ic $is" "queldra $qw $qc $qs" "7zz $sw $sc $ss"; do
        set -- $row
        awk -v n="$1" -v w="$2" -v c="$3" -v s="$4" -v iw="$iw" -v is="$is" \
            'BEGIN { printf "%-10s %9.2f %9.2f %12d %11.3f %11.4f\n", n, w, c, s, w / iw, s / is }'
    done
done
