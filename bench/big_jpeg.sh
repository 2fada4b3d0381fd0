#!/usr/bin/env bash
# One 108-megapixel JPEG fitted to 800x600: imgconv --filter=smooth against
# vipsthumbnail, RUNS runs of each in turn (default 7), each into an empty
# folder. The picture is the 20.4 MP photo of bench/photo_bench.sh cut to 4:3
# in the middle, stretched to 12000x9000 (bicubic) with Gaussian grain,
# quality 92 (Pillow). Prints each command's wall, CPU and peak medians.
# Usage: bench/big_jpeg.sh [BUILD_DIR]   (WORK=folder keeps the picture)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-7}
work=${WORK:-/tmp/imgconv-big-jpeg}
photo=/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg

source scripts/common.sh
PACKAGES+=(lomiri-wallpapers-20.04 libvips-tools time python3-pil)
ensure_packages
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target imgconv >/dev/null

mkdir -p "$work/src"
big=$work/src/big.jpg
if [ ! -f "$big" ]; then
    /usr/bin/python3 - "$photo" "$big" <<'PY'
import sys
from PIL import Image, ImageChops
photo = Image.open(sys.argv[1]).convert("RGB")
w, h = photo.size
cut = min(w, h * 4 // 3)
left, top = (w - cut) // 2, (h - cut * 3 // 4) // 2
big = photo.crop((left, top, left + cut, top + cut * 3 // 4)).resize((12000, 9000), Image.BICUBIC)
grain = Image.merge("RGB", [Image.effect_noise((12000, 9000), 12) for _ in range(3)])
big = ImageChops.add(big, grain, 1.0, -128)
big.save(sys.argv[2], quality=92)
PY
fi

# run NAME COMMAND...: one timed run into an empty $work/out; appends
# "wall cpu peak_kib" to $work/NAME.
run() {
    local name=$1
    shift
    rm -rf "$work/out" && mkdir -p "$work/out"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null 2>&1
    awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time.txt" >>"$work/$name"
}
rm -f "$work/imgconv" "$work/vips"
for ((i = 0; i < runs; i++)); do
    run imgconv "$build/cli/imgconv" --quiet --filter=smooth -s 800x600 -t jpeg "$work/src" "$work/out"
    run vips vipsthumbnail "$big" -s 800x600 -o "$work/out/big.jpg[Q=75]"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for name in imgconv vips; do
    printf '%-8s wall %s s, CPU %s s, peak %s MB\n' "$name" \
        "$(cut -d' ' -f1 "$work/$name" | median)" "$(cut -d' ' -f2 "$work/$name" | median)" \
        "$(cut -d' ' -f3 "$work/$name" | median | awk '{ printf "%.0f", $1 / 1024 }')"
done
paste -d' ' "$work/imgconv" "$work/vips" | awk '{ print $1 / $4 }' | median |
    xargs printf 'run-by-run wall ratio imgconv / vipsthumbnail, median: %s\n'
