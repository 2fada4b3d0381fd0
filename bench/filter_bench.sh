#!/usr/bin/env bash
# Fits JPEG photographs into 800x600 with each candidate resampler
# (build/bench/filter_bench) and prints, per photo and method, the PSNR in dB
# against a Lanczos-3 reference that ImageMagick computes in double precision on
# the full image, and the time in milliseconds (best of three).
#
#   bench/filter_bench.sh [BUILD_DIR] [PHOTO...]
#
# Without photos it takes the wallpapers of Debian's lomiri-wallpapers package
# (/usr/share/backgrounds), which are camera photographs of 9 to 24 megapixels.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
shift || true
photos=("$@")
if [ ${#photos[@]} -eq 0 ]; then
    mapfile -t photos < <(ls /usr/share/backgrounds/*_by_*.jpg 2>/dev/null | head -n "${PHOTOS:-8}")
fi
if [ ${#photos[@]} -eq 0 ]; then
    echo "No photos: install lomiri-wallpapers or name JPEG files." >&2
    exit 1
fi
command -v convert >/dev/null || { echo "ImageMagick's convert is needed." >&2; exit 1; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target filter_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-28s %-20s %8s %9s\n' photo method PSNR ms
for photo in "${photos[@]}"; do
    "$build/bench/filter_bench" "$photo" "$work" >"$work/times"
    read -r _ _ fitted < <(grep '^size ' "$work/times")
    # -resize with '!' gives exactly the fitted size; the filter runs in
    # double precision over 16-bit samples.
    convert "$photo" -filter Lanczos \
        -resize "${fitted}!" -depth 8 "$work/reference.ppm"
    while read -r method ms; do
        [ "$method" = size ] && continue
        if [ "$method" = load-full ]; then
            psnr=-
        else
            psnr=$(compare -metric PSNR "$work/$method.ppm" "$work/reference.ppm" null: 2>&1 || true)
        fi
        printf '%-28s %-20s %8s %9s\n' "$(basename "$photo")" "$method" "$psnr" "$ms"
    done <"$work/times"
done
