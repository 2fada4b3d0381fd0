// HEIF files (HEIC photos) through libheif, read only. Reads the primary
// image with the container's rotation and mirror applied, as viewers show it,
// so m_orientation stays 1; alpha is composited as PNG composites it. The
// size is checked against the decode limit before the library decodes. The
// ICC profile is kept in m_iccProfile and the primary image's Exif item in
// m_exif, whose orientation is not applied: the container's is, and a result
// that keeps the block says 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/raster_image.h"

class CRasterImageHEIF : public CRasterImage {
public:
    ~CRasterImageHEIF() override = default;

    // Reading keeps the EXIF block, and stops after it for metadataOnly.
    static constexpr bool kReadsExif = true;

    bool LoadFile(const char* path, const LoadOptions& options = {});
    // Reads from the stream's position and closes it on every path.
    bool Decode(FILE* file, const LoadOptions& options = {});
};

// What a coding's decoder holds beside libheif's planes, counted against the
// memory limit (fitted to bench/reader_memory_bench).
struct HeifDecoderMemory {
    // Pictures the size of libheif's planes held at the canvas beside them,
    // and bytes a canvas pixel on top (an RGBA picture).
    uint64_t canvasPictures;
    uint64_t canvasPixelBytes;
    // Pictures of the coded size the decoder holds and bytes it holds
    // whatever the size, one decoder a decoding thread, and copies of a
    // coded item's data libheif and the decoder hold.
    uint64_t codedPictures;
    uint64_t decoderBytes;
    uint64_t streamCopies;
    // The most the last three count together, or 0 for no bound: they are
    // freed before the block is laid out, and glibc keeps resident only the
    // blocks below its 32 MB mmap threshold of what was freed.
    uint64_t freedBound;
};

// Decodes a whole HEIF-family file (HEIC, AVIF) held in memory into the
// image, as CRasterImageHEIF::Decode says; `kind` names it in messages.
bool DecodeHeifBytes(CRasterImage& image, const LoadOptions& options,
                     const std::vector<uint8_t>& bytes, const char* kind,
                     const HeifDecoderMemory& decoder);
