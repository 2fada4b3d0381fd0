// WebP files through libwebp. Reads the first frame of an animation on its
// canvas, or the still picture, as 24 bits with alpha composited as PNG
// composites it; the canvas size is checked against the decode limit, with
// what libwebp holds beside the block, before any pixel is decoded. A still
// lossy picture without alpha is decoded straight into the block. The ICCP chunk goes to
// m_iccProfile and the EXIF chunk to m_exif, whose orientation is m_orientation (applied by the
// caller if asked). Writes 24-bit lossy WebP at jpegQuality (the library's own 0-100 quality scale,
// used as is) or, with `lossless`, lossless WebP, with an alpha channel when the image holds alpha;
// m_iccProfile and m_exif go to ICCP and EXIF chunks.
#pragma once

#include <cstdio>

#include "image/raster_image.h"

class CRasterImageWEBP : public CRasterImage {
public:
    ~CRasterImageWEBP() override = default;

    // Reading keeps the EXIF block, and stops after it for metadataOnly.
    static constexpr bool kReadsExif = true;

    bool LoadFile(const char* path, const LoadOptions& options = {});
    // Reads from the stream's position and closes it on every path.
    bool Decode(FILE* file, const LoadOptions& options = {});
    bool SaveFile(const char* path);
    // Writes the file into the stream and closes it on every path.
    bool Encode(FILE* file);
};
