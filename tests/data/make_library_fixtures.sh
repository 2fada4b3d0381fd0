#!/usr/bin/env bash
# Makes the HEIF, WebP, AVIF and JPEG XL fixtures in library/ with Debian's own
# encoders, and beside each the reference decoder's picture (NAME.ref.png) that
# tests/library_codecs_test.cpp compares the program's decoding with.
# Needs libheif-examples, webp, libavif-bin, libjxl-tools and python3-pil.
set -euo pipefail
cd "$(dirname "$0")/library"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image, ImageCms
work = sys.argv[1]
# 37 x 23 (odd sides), opaque but for a column band of alpha 100 at x >= 30.
rgba = Image.new('RGBA', (37, 23))
for y in range(23):
    for x in range(37):
        rgba.putpixel((x, y), (x * 7 % 256, y * 11 % 256, (x * y) % 256, 255 if x < 30 else 100))
rgba.save(f'{work}/alpha.png')
rgb = rgba.convert('RGB')
rgb.save(f'{work}/rgb.png')
# 150 x 100, for a grid of six 64 x 64 tiles.
grid = Image.new('RGB', (150, 100))
for y in range(100):
    for x in range(150):
        grid.putpixel((x, y), ((x * 7 + y) % 256, y * 5 % 256, (x * y) % 256))
grid.save(f'{work}/grid.png')
profile = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
open(f'{work}/profile.icc', 'wb').write(profile)
rgb.save(f'{work}/icc.png', icc_profile=profile)
# EXIF orientation 6 (turn 90 degrees clockwise to show).
exif = Image.Exif()
exif[0x0112] = 6
rgb.save(f'{work}/orient6.jpg', quality=95, exif=exif.tobytes())
Image.new('RGB', (16, 16), (255, 0, 0)).save(f'{work}/red.png')
Image.new('RGB', (16, 16), (0, 0, 255)).save(f'{work}/blue.png')
PY

cp "$work/profile.icc" srgb.icc
heif-enc -q 90 -o alpha.heic "$work/alpha.png"
cwebp -quiet -q 90 -alpha_q 100 "$work/alpha.png" -o alpha.webp
avifenc --min 5 --max 10 "$work/alpha.png" alpha.avif >/dev/null
cjxl -d 1 "$work/alpha.png" alpha.jxl 2>/dev/null
# Rotation in the container: shown 23 x 37.
avifenc --irot 1 --min 5 --max 10 "$work/rgb.png" rotated.avif >/dev/null
cwebp -quiet -metadata exif -q 90 "$work/orient6.jpg" -o orient6.webp
cjxl "$work/orient6.jpg" orient6.jxl 2>/dev/null
cwebp -quiet -metadata icc -q 90 "$work/icc.png" -o icc.webp
cjxl -d 1 "$work/icc.png" icc.jxl 2>/dev/null
heif-enc -q 90 -o icc.heic "$work/icc.png"
# The layouts libheif decodes to besides 8-bit full-range 4:2:0: 10-bit
# studio-range 4:2:2 with BT.709's matrix, grey alone, lossless RGB (the
# identity matrix), 4:4:4, and 8-bit studio range.
avifenc -d 10 -y 422 -r limited --cicp 1/13/1 --min 5 --max 10 "$work/rgb.png" deep422.avif >/dev/null
avifenc -y 400 --min 5 --max 10 "$work/rgb.png" grey.avif >/dev/null
avifenc -l "$work/rgb.png" lossless.avif >/dev/null
heif-enc -q 90 -p chroma=444 -o c444.heic "$work/rgb.png"
heif-enc -q 90 --matrix_coefficients=1 --full_range_flag=0 -o limited709.heic "$work/rgb.png"
# Tiles coded alone and laid out as one grid, as phones write their photos.
/usr/bin/python3 ../../../bench/make_grid_heic.py "$work/grid.png" grid.heic 90 64
# Two frames, red then blue: the first is read.
img2webp -lossless "$work/red.png" "$work/blue.png" -o animated.webp >/dev/null

heif-convert alpha.heic alpha.heic.ref.png >/dev/null
heif-convert rotated.avif rotated.avif.ref.png >/dev/null
for f in deep422.avif grey.avif lossless.avif c444.heic limited709.heic grid.heic; do
    heif-convert "$f" "$f.ref.png" >/dev/null
done
# heif-convert writes 16 bits for a deeper file; 8 bits are compared, cut as
# libheif cuts them.
/usr/bin/python3 -c 'from PIL import Image; Image.open("deep422.avif.ref.png").convert("RGB").save("deep422.avif.ref.png")'
dwebp -quiet alpha.webp -o alpha.webp.ref.png
avifdec alpha.avif alpha.avif.ref.png >/dev/null
djxl alpha.jxl alpha.jxl.ref.png 2>/dev/null
