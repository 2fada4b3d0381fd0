#!/usr/bin/python3
"""reference_rgba.py FILE [FIRST]: decodes the first picture of FILE with a
reference decoder and writes 'WIDTH HEIGHT DECODER\\n' followed by the pixels
as 8-bit red, green, blue, alpha, top row first. FIRST ('pillow', the
default, or 'imagemagick') is tried first and the other where it fails:
ImageMagick reads every BMP variant (Pillow 9.4 misplaces RLE4 pixels), Pillow
converts YCbCr TIFF through libtiff as we do. Exit status 2 when neither reads
the file."""
import os
import subprocess
import sys


def with_pillow(path):
    from PIL import Image
    with Image.open(path) as image:
        image.seek(0)
        if image.mode in ('I;16', 'I;16B', 'I;16L', 'I', 'F'):
            return None  # Pillow's RGBA clips deep grey instead of scaling it
        rgba = image.convert('RGBA')
        return rgba.width, rgba.height, rgba.tobytes()


def with_imagemagick(path):
    convert = '/usr/bin/convert' if os.path.exists('/usr/bin/convert') else 'convert'
    size = subprocess.run([convert, path + '[0]', '-format', '%w %h', 'info:'],
                          capture_output=True, check=True, timeout=60).stdout.split()
    pixels = subprocess.run([convert, path + '[0]', '-depth', '8', 'rgba:-'],
                            capture_output=True, check=True, timeout=60).stdout
    return int(size[0]), int(size[1]), pixels


def main():
    path = sys.argv[1]
    decoders = [('pillow', with_pillow), ('imagemagick', with_imagemagick)]
    if len(sys.argv) > 2 and sys.argv[2] == 'imagemagick':
        decoders.reverse()
    for name, decode in decoders:
        try:
            result = decode(path)
        except Exception:  # the next decoder may read it
            continue
        if result is None:
            continue
        width, height, pixels = result
        if len(pixels) != width * height * 4:
            continue
        sys.stdout.buffer.write(b'%d %d %s\n' % (width, height, name.encode()))
        sys.stdout.buffer.write(pixels)
        return 0
    return 2


if __name__ == '__main__':
    sys.exit(main())
