#!/usr/bin/env bash
# Converts a tree of photograph-sized JPEG files to PNG fitted into 800x600
# with imgconv and prints the time, then imgconv's peak memory on one
# 20-megapixel JPEG against 1.25 x its decoded size + 10 MB.
#
#   bench/jpeg_tree_to_png.sh [BUILD_DIR] [PHOTOS]
#
# The JPEG files are made by imgconv itself from generated BMP files, under
# $BENCH_DIR (default a temporary folder), and reused when that folder is kept.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
PHOTOS=${2:-18}
WORK=${BENCH_DIR:-$(mktemp -d)}
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$WORK"' EXIT
IMGCONV=$build/cli/imgconv
WIDTH=5472
HEIGHT=3648

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target imgconv make_bench_tree >/dev/null

if [ ! -f "$WORK/.done" ]; then
    "$build/bench/make_bench_tree" "$WORK/bmp" "$PHOTOS"
    "$IMGCONV" -q --type=jpeg "$WORK/bmp" "$WORK/src"
    "$build/bench/make_bench_tree" "$WORK/bmp-one" 1 "${WIDTH}x${HEIGHT}"
    "$IMGCONV" -q --type=jpeg "$WORK/bmp-one" "$WORK/one"
    rm -rf "$WORK/bmp" "$WORK/bmp-one"
    touch "$WORK/.done"
fi
echo "Tree: $(find "$WORK/src" -name '*.jpg' | wc -l) JPEG files, $(du -sm "$WORK/src" | cut -f1) MB"

rm -rf "$WORK/out" "$WORK/out-one"
/usr/bin/time -f 'imgconv: wall %e s, cpu %U+%S s, peak %M KB' \
    "$IMGCONV" -q --size=800x600 --type=png "$WORK/src" "$WORK/out"

peak=$(/usr/bin/time -f '%M' "$IMGCONV" -q --size=800x600 --type=png "$WORK/one" "$WORK/out-one" \
    2>&1 >/dev/null | tail -1)
limit=$(((WIDTH * HEIGHT * 3 * 5 / 4 + 10 * 1024 * 1024) / 1024))
echo "20 MP JPEG (${WIDTH}x${HEIGHT}): peak $((peak / 1024)) MB, limit $((limit / 1024)) MB" \
    "($([ "$peak" -le "$limit" ] && echo within || echo OVER))"
