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

// Decodes a whole HEIF-family file (HEIC, AVIF) held in memory into the
// image, as CRasterImageHEIF::Decode says; `kind` names it in messages, and
// `decoderPictures` is how many pictures of the coded size the coding's own
// decoder holds beside libheif's planes, and `streamCopies` how many copies
// of the coded data libheif and the decoder hold beside the file's bytes,
// both counted against the memory limit.
bool DecodeHeifBytes(CRasterImage& image, const LoadOptions& options,
                     const std::vector<uint8_t>& bytes, const char* kind, uint64_t decoderPictures,
                     uint64_t streamCopies);
