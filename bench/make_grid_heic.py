#!/usr/bin/python3
"""Writes a photo as a HEIC grid of 512 x 512 tiles, the layout phones store
their photos in (heif-enc writes one picture), or of TILE x TILE tiles. Each
tile is coded by heif-enc; this script lays the tiles out as the grid item of
one file.

usage: make_grid_heic.py PHOTO OUT.heic [QUALITY [TILE]]
"""
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

PHONE_TILE = 512


def box(kind, body):
    return struct.pack('>I4s', 8 + len(body), kind.encode()) + body


def full_box(kind, version, flags, body):
    return box(kind, struct.pack('>I', version << 24 | flags) + body)


def children(data):
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        yield kind.decode('latin1'), data[at + 8:at + size], at + 8
        at += size


def coded_tile(path):
    """The hvcC box and the coded data of the one picture heif-enc wrote."""
    data = open(path, 'rb').read()
    meta = next(body for kind, body, _ in children(data) if kind == 'meta')
    items = {kind: body for kind, body, _ in children(meta[4:])}
    hvcc = next(body for kind, body, _ in children(items['iprp']) if kind == 'ipco')
    hvcc = next(body for kind, body, _ in children(hvcc) if kind == 'hvcC')
    iloc = items['iloc']
    version = iloc[0]
    assert version in (0, 1) and iloc[4] == 0x44, 'iloc layout'
    base_size = iloc[5] >> 4
    assert base_size in (0, 4), 'iloc base offset'
    count = struct.unpack('>H', iloc[6:8])[0]
    at = 8
    for _ in range(count):
        at += 2 + (2 if version == 1 else 0) + 2
        base = struct.unpack('>I', iloc[at:at + 4])[0] if base_size else 0
        at += base_size
        extents = struct.unpack('>H', iloc[at:at + 2])[0]
        at += 2
        assert extents == 1, 'one extent'
        offset, length = struct.unpack('>II', iloc[at:at + 8])
        at += 8
        if length > 100:  # the picture, not a small item
            return box('hvcC', hvcc), data[base + offset:base + offset + length]
    raise ValueError('no coded picture in ' + path)


def main():
    photo, out = sys.argv[1], sys.argv[2]
    quality = sys.argv[3] if len(sys.argv) > 3 else '75'
    tile = int(sys.argv[4]) if len(sys.argv) > 4 else PHONE_TILE
    image = Image.open(photo).convert('RGB')
    width, height = image.size
    columns, rows = -(-width // tile), -(-height // tile)
    # Edge tiles run past the picture (black there); the grid crops them away.
    padded = image.crop((0, 0, columns * tile, rows * tile))
    tiles = []
    with tempfile.TemporaryDirectory() as work:
        for r in range(rows):
            for c in range(columns):
                png = os.path.join(work, 'tile.png')
                heic = os.path.join(work, 'tile.heic')
                padded.crop((c * tile, r * tile, (c + 1) * tile, (r + 1) * tile)).save(png)
                subprocess.run(['heif-enc', '-q', quality, '-o', heic, png], check=True,
                               stdout=subprocess.DEVNULL)
                tiles.append(coded_tile(heic))
    count = len(tiles)
    grid_id = count + 1
    wide = width > 0xffff or height > 0xffff
    grid = struct.pack('>BBBB', 0, 1 if wide else 0, rows - 1, columns - 1) + (
        struct.pack('>II', width, height) if wide else struct.pack('>HH', width, height))

    def meta(data_at):
        infos = b''.join(full_box('infe', 2, 1, struct.pack('>HH4s', i + 1, 0, b'hvc1') + b'\0')
                         for i in range(count))
        infos += full_box('infe', 2, 0, struct.pack('>HH4s', grid_id, 0, b'grid') + b'\0')
        properties = b''.join(hvcc for hvcc, _ in tiles)
        properties += full_box('ispe', 0, 0, struct.pack('>II', tile, tile))
        properties += full_box('ispe', 0, 0, struct.pack('>II', width, height))
        associations = b''
        for i in range(count):
            associations += struct.pack('>HBHH', i + 1, 2, 0x8000 | (i + 1), count + 1)
        associations += struct.pack('>HBH', grid_id, 1, count + 2)
        locations = b''
        offset = data_at
        for _, coded in tiles:
            locations += struct.pack('>HHHHII', len(locations) // 16 + 1, 0, 0, 1, offset,
                                     len(coded))
            offset += len(coded)
        locations += struct.pack('>HHHHII', grid_id, 1, 0, 1, 0, len(grid))
        return full_box('meta', 0, 0, b''.join([
            full_box('hdlr', 0, 0, struct.pack('>I4s12s', 0, b'pict', b'') + b'\0'),
            full_box('pitm', 0, 0, struct.pack('>H', grid_id)),
            full_box('iinf', 0, 0, struct.pack('>H', count + 1) + infos),
            full_box('iref', 0, 0, box('dimg', struct.pack('>HH', grid_id, count) +
                                       b''.join(struct.pack('>H', i + 1) for i in range(count)))),
            box('iprp', box('ipco', properties) +
                full_box('ipma', 0, 1, struct.pack('>I', count + 1) + associations)),
            full_box('iloc', 1, 0, struct.pack('>BBH', 0x44, 0, count + 1) + locations),
            box('idat', grid),
        ]))

    ftyp = box('ftyp', b'heic' + struct.pack('>I', 0) + b'mif1heic')
    data_at = len(ftyp) + len(meta(0)) + 8
    with open(out, 'wb') as f:
        f.write(ftyp + meta(data_at) + box('mdat', b''.join(coded for _, coded in tiles)))


main()
