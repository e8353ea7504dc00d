#!/usr/bin/env bash
# Makes the benchmark corpora under DIR (default bench/out/corpora), once:
#   DIR/headers  many small files: a copy of the system C headers folder
#   DIR/mixed    a ~300 MB tree of text, already-compressed and binary files
#   DIR/single   one file of 1 GiB, big.bin: the mixed tree's text, compressed and binary files and zeros,
#                in slices of 16 MiB taken in turn, so every part of the file mixes them
set -euo pipefail
dir=${1:-"$(dirname "$0")/out/corpora"}
mkdir -p "$dir"

if [ ! -d "$dir/headers" ]; then
    cp -r /usr/include "$dir/headers.tmp"
    mv "$dir/headers.tmp" "$dir/headers"
fi

if [ ! -d "$dir/mixed" ]; then
    tmp="$dir/mixed.tmp"
    rm -rf "$tmp"
    mkdir -p "$tmp/text" "$tmp/compressed" "$tmp/binary" "$tmp/deep/a/b/c/d"
    # Text: ~100 MB of real prose and source, repeated from what the system ships.
    src=$(find /usr/share/doc /usr/include -type f \( -name '*.h' -o -name '*.txt' -o -name 'copyright' \) 2>/dev/null | head -2000 || true)
    i=0
    while [ "$(du -sm "$tmp/text" | cut -f1)" -lt 100 ]; do
        cat $src > "$tmp/text/part$i.txt" 2>/dev/null || true
        i=$((i + 1))
        [ $i -gt 200 ] && break
    done
    # Compressed: ~100 MB that does not compress further.
    for n in 1 2 3 4; do
        head -c 25000000 /dev/urandom | gzip -1 > "$tmp/compressed/blob$n.gz"
    done
    # Binary: ~100 MB of programs and libraries, and zero-filled images.
    find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +1M 2>/dev/null | head -40 |
        while read -r f; do cp "$f" "$tmp/binary/"; done || true
    head -c 20000000 /dev/zero > "$tmp/binary/zeros.img"
    cp -r /usr/include/linux "$tmp/deep/a/b/c/d/" 2>/dev/null || true
    mv "$tmp" "$dir/mixed"
fi
if [ ! -f "$dir/single/big.bin" ]; then
    mkdir -p "$dir/single"
    tmp="$dir/single/big.bin.tmp"
    rm -f "$tmp"
    mapfile -t sources < <(find "$dir/mixed" -type f -size +1M | sort)
    slice=$((16 << 20))
    total=$((1 << 30))
    written=0
    round=0
    while [ "$written" -lt "$total" ]; do
        for f in "${sources[@]}"; do
            [ "$written" -ge "$total" ] && break
            size=$(stat -c %s "$f")
            # Take the next slice of each source in turn, from where the last round left it.
            skip=$(( (round * slice) % size ))
            dd if="$f" bs=1M iflag=skip_bytes,count_bytes skip="$skip" count="$slice" status=none >>"$tmp"
            written=$(stat -c %s "$tmp")
        done
        round=$((round + 1))
    done
    truncate -s "$total" "$tmp"
    mv "$tmp" "$dir/single/big.bin"
fi
du -sh "$dir/headers" "$dir/mixed" "$dir/single"
