#!/usr/bin/env bash
# Resuming a finished export with --no-clobber against the export itself:
# 60 photo-sized JPEG files exported as JPEG fitted into 1600x1600 with the
# smooth filter, then the same command with --no-clobber over the finished
# results, for plain names, a {date} pattern and numbered names ({n}-{name}).
# Prints the median of RUNS (default 3) wall times of each and the resume's
# share.
#
#   bench/resume_bench.sh [BUILD_DIR]
#   IMGCONV=/tmp/old/imgconv bench/resume_bench.sh   # another build's program
#
# PHOTOS names a folder of photographs to use instead (bench/photo_bench.sh's
# corpus: /tmp/imgconv-photo-bench/photos). Otherwise the JPEG files are made
# by imgconv from generated BMP files (mixed sizes up to 4000x3000, as
# bench/make_bench_tree writes them), each given an EXIF date taken (a day of
# 2021 from its number), under $BENCH_DIR (default a temporary folder), and
# reused when that folder is kept.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
RUNS=${RUNS:-3}
WORK=${BENCH_DIR:-$(mktemp -d)}
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$WORK"' EXIT
IMGCONV=${IMGCONV:-$build/cli/imgconv}
EXPORT=(-q -s 1600x1600 --filter=smooth -t jpeg)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target imgconv make_bench_tree >/dev/null

if [ -z "${PHOTOS:-}" ]; then
    PHOTOS=$WORK/src
    if [ ! -f "$WORK/.done" ]; then
        "$build/bench/make_bench_tree" "$WORK/bmp" 60
        "$IMGCONV" -q --type=jpeg "$WORK/bmp" "$PHOTOS"
        rm -rf "$WORK/bmp"
        # An APP1 segment after JFIF's: a little-endian TIFF block whose first
        # IFD points to an EXIF IFD holding DateTimeOriginal.
        find "$PHOTOS" -name '*.jpg' | sort | python3 -c '
import struct, sys
for number, path in enumerate(sys.stdin.read().split()):
    date = b"2021:%02d:%02d 10:00:00\0" % (number % 12 + 1, number % 28 + 1)
    tiff = b"II*\0" + struct.pack("<I", 8)
    tiff += struct.pack("<HHHII", 1, 0x8769, 4, 1, 26) + struct.pack("<I", 0)
    tiff += struct.pack("<HHHII", 1, 0x9003, 2, len(date), 44) + struct.pack("<I", 0) + date
    block = b"Exif\0\0" + tiff
    jpeg = open(path, "rb").read()
    at = 2 + (2 + int.from_bytes(jpeg[4:6], "big") if jpeg[2:4] == b"\xff\xe0" else 0)
    segment = b"\xff\xe1" + struct.pack(">H", len(block) + 2) + block
    open(path, "wb").write(jpeg[:at] + segment + jpeg[at:])
'
        touch "$WORK/.done"
    fi
fi
echo "Photos: $(find "$PHOTOS" -name '*.jpg' | wc -l) JPEG files, $(du -sm "$PHOTOS" | cut -f1) MB"

# median_time CLEAN COMMAND...: the median wall time of RUNS runs, seconds;
# with CLEAN=1 the results are removed before each run.
median_time() {
    local clean=$1
    shift
    for ((run = 0; run < RUNS; run++)); do
        [ "$clean" = 1 ] && rm -rf "$WORK/out"
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s.%N)
        awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
    done | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

echo "| names | export s | resume s | resume / export |"
echo "|---|--:|--:|--:|"
for naming in "" "--name={date}-{name}" "--name={n}-{name}"; do
    options=("${EXPORT[@]}")
    [ -n "$naming" ] && options+=("$naming")
    export_s=$(median_time 1 "$IMGCONV" "${options[@]}" "$PHOTOS" "$WORK/out")
    resume_s=$(median_time 0 "$IMGCONV" --no-clobber "${options[@]}" "$PHOTOS" "$WORK/out")
    awk -v n="${naming:-plain}" -v e="$export_s" -v r="$resume_s" \
        'BEGIN { printf "| %s | %.2f | %.3f | %.1f %% |\n", n, e, r, 100 * r / e }'
    rm -rf "$WORK/out"
done
