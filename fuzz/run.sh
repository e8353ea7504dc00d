#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, makes
# their seed corpora from the archives and programs the tests build, and runs each target for SECONDS
# (default 60). Exits non-zero when a target finds a crash; the input is left in BUILD/fuzz/crashes.
#   fuzz/run.sh [SECONDS] [TARGET...]      (targets: extract layout peicon; default all)
# Corpora grow in BUILD/fuzz/corpus across runs. BUILD is FUZZ_BUILD_DIR, default build-fuzz.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(extract layout peicon)
build=${FUZZ_BUILD_DIR:-"$root/build-fuzz"}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DQUELDRA_FUZZ=ON -DQUELDRA_BENCH=OFF -DQUELDRA_TESTS=ON "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz-extract fuzz-layout fuzz-peicon unzip_core_tests peicon_tests >/dev/null

# Seeds: every archive and program the tests build (the tests run here under the sanitizers too).
seeds="$build/fuzz/seeds"
if [ ! -d "$seeds/zip" ] || [ ! -d "$seeds/exe" ]; then
    rm -rf "$seeds"
    export QUELDRA_FUZZ_SEEDS="$seeds" QT_QPA_PLATFORM=offscreen
    "$build/tests/unzip/unzip_core_tests" >/dev/null
    "$build/tests/workset/peicon_tests" >/dev/null
    unset QUELDRA_FUZZ_SEEDS
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$here/lsan.supp"
status=0
for t in "${targets[@]}"; do
    case $t in
    extract | layout) kind=zip ;;
    peicon) kind=exe ;;
    *) echo "unknown target $t" >&2; exit 2 ;;
    esac
    corpus="$build/fuzz/corpus/$t"
    crashes="$build/fuzz/crashes/$t/"
    mkdir -p "$corpus" "$crashes"
    echo "== fuzz-$t for ${seconds}s ($(ls "$corpus" | wc -l) in corpus, $(ls "$seeds/$kind" | wc -l) seeds)"
    if ! "$build/fuzz/fuzz-$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3000 -max_len=1048576 \
        -artifact_prefix="$crashes" -print_final_stats=1 "$corpus" "$seeds/$kind" 2>"$build/fuzz/$t.log"; then
        echo "fuzz-$t FOUND A FAILURE; see $build/fuzz/$t.log and $crashes" >&2
        tail -40 "$build/fuzz/$t.log" >&2
        status=1
    fi
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|Done [0-9]+ runs" "$build/fuzz/$t.log" || true
done
exit $status
