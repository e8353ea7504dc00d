#!/usr/bin/env bash
# Every benchmark in one run: zip, extraction and Open, split and join, each against its peer tools.
# Run it on an otherwise idle machine: the figures are wall times on both cores.
#   bench/all.sh [CORPORA_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$here/zip_bench.sh" "$@"
"$here/unzip_bench.sh" "$@"
"$here/split_bench.sh"
