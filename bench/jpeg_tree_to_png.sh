#!/usr/bin/env bash
# Converts a tree of real-sized JPEG photographs to PNG fitted into 800x600
# with imgconv, ImageMagick's mogrify and libvips's vips, prints the times and
# their ratios, and imgconv's peak memory on one 20-megapixel JPEG against
# 1.25 x its decoded size + 10 MB.
#
#   bench/jpeg_tree_to_png.sh [IMGCONV] [PHOTOS]
#
# IMGCONV defaults to build/cli/imgconv; PHOTOS (default 18) are generated
# once under $BENCH_DIR (default a temporary folder) and reused.
set -euo pipefail
cd "$(dirname "$0")/.."

IMGCONV=${1:-build/cli/imgconv}
PHOTOS=${2:-18}
WORK=${BENCH_DIR:-$(mktemp -d)}
MOGRIFY=/usr/bin/mogrify
CONVERT=/usr/bin/convert  # another convert may come first on PATH
VIPS=/usr/bin/vips

missing=()
for pkg in imagemagick libvips-tools time; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Run: sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Photographs: three smooth plasma scenes with grain (12, 20 and 24 MP),
# recoloured and shifted per copy, in nested folders.
SRC=$WORK/src
if [ ! -f "$SRC/.done" ]; then
    mkdir -p "$SRC"
    sizes=(4000x3000 5472x3648 6000x4000)
    for i in 0 1 2; do
        "$CONVERT" -seed $((i + 7)) -size "${sizes[$i]}" plasma:fractal -blur 0x2 \
            -attenuate 0.3 +noise Gaussian -quality 92 "$WORK/base$i.jpg"
    done
    for ((n = 0; n < PHOTOS; n++)); do
        dir=$SRC/album$((n % 3))/day$((n % 2))
        mkdir -p "$dir"
        "$CONVERT" "$WORK/base$((n % 3)).jpg" -modulate 100,100,$((60 + n * 7)) -roll +$((n * 97))+0 \
            -quality 90 "$dir/photo$n.jpg"
    done
    cp "$WORK/base1.jpg" "$WORK/twenty-mp.jpg"
    touch "$SRC/.done"
fi
count=$(find "$SRC" -name '*.jpg' | wc -l)
megabytes=$(du -sm "$SRC" | cut -f1)
echo "Tree: $count JPEG photographs, $megabytes MB, in $SRC"

# run NAME COMMAND...: wall seconds, CPU seconds and peak RSS of one run.
declare -A wall
run() {
    local name=$1
    shift
    local out
    out=$(/usr/bin/time -f '%e %U %S %M' "$@" 2>&1 >/dev/null | tail -1)
    read -r w u s m <<<"$out"
    wall[$name]=$w
    printf '%-8s wall %7.2f s  cpu %7.2f s  peak %6d MB\n' "$name" "$w" "$(awk "BEGIN{print $u + $s}")" $((m / 1024))
}

rm -rf "$WORK"/out-*
if [ -x "$IMGCONV" ]; then
    run imgconv "$IMGCONV" -q --size=800x600 --type=png "$SRC" "$WORK/out-imgconv"
else
    echo "imgconv not found at $IMGCONV: its rows are skipped" >&2
fi
run mogrify bash -c '
    cd "$1" && find . -type d | while read -r d; do
        mkdir -p "$2/$d"
        ls "$d"/*.jpg >/dev/null 2>&1 && "$3" -path "$2/$d" -resize 800x600 -format png "$d"/*.jpg
    done; true' _ "$SRC" "$WORK/out-mogrify" "$MOGRIFY"
run vips bash -c '
    cd "$1" && find . -name "*.jpg" | while read -r f; do
        mkdir -p "$2/$(dirname "$f")"
        "$3" thumbnail "$f" "$2/${f%.jpg}.png" 800 --height 600
    done' _ "$SRC" "$WORK/out-vips" "$VIPS"

if [ -n "${wall[imgconv]:-}" ]; then
    echo "imgconv / mogrify: $(awk "BEGIN{printf \"%.2f\", ${wall[imgconv]} / ${wall[mogrify]}}")"
    echo "imgconv / vips:    $(awk "BEGIN{printf \"%.2f\", ${wall[imgconv]} / ${wall[vips]}}")"

    one=$WORK/one
    rm -rf "$one" "$WORK/out-one"
    mkdir -p "$one"
    cp "$WORK/twenty-mp.jpg" "$one/"
    peak=$(/usr/bin/time -f '%M' "$IMGCONV" -q --size=800x600 --type=png "$one" "$WORK/out-one" \
        2>&1 >/dev/null | tail -1)
    w=$(/usr/bin/vipsheader -f width "$one/twenty-mp.jpg")
    h=$(/usr/bin/vipsheader -f height "$one/twenty-mp.jpg")
    limit=$(((w * h * 3 * 5 / 4 + 10 * 1024 * 1024) / 1024))
    echo "20 MP JPEG (${w}x${h}): peak $((peak / 1024)) MB, limit $((limit / 1024)) MB" \
        "($([ "$peak" -le "$limit" ] && echo within || echo OVER))"
fi
