// What a HEIF or AVIF file's own data says its pictures are laid out at.
// libheif lays out a grid of tiles or an overlay at the canvas the item's
// data states, and its decoders a coded picture at the size its HEVC
// sequence parameter set or AV1 sequence header states; the size the file
// advertises (ispe) bounds neither. A reader checks its limits against the
// largest of them before it asks for a decode. Only the boxes that lead there
// are read (meta: iinf, iloc, idat, iprp), each as hostile input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/coded_sizes.h"

// A canvas or coded picture size.
using HeifSize = CodedSize;

// The largest, in pixels, of the file's grid and overlay canvases, and of
// its coded pictures (every HEVC and AV1 configuration and coded item) with
// the largest chroma format among them (an AV1 stream's counted as 4:4:4);
// 0 x 0 for none. A grid's tiles are decoded one at a time per thread, each
// at its coded size, into the canvas.
struct HeifLayout {
    HeifSize canvas;
    HeifSize coded;
    // The bytes of the largest coded item.
    uint64_t codedBytes = 0;
    // The larger of the two, in the coded pictures' chroma format: what
    // libheif's planes are laid out at.
    HeifSize Largest() const;
};

// False when such an item's data cannot be found or its size cannot be read,
// or when the items' data adds up to more than twice the file; a file
// without a readable meta box holds none.
bool ReadLargestLayout(const uint8_t* data, size_t size, HeifLayout* layout);
