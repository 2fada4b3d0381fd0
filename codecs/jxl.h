// JPEG XL files through libjxl. Reads the first frame as 24 bits with alpha
// composited as PNG composites it, after the decode limit has been checked
// against the header's size and what libjxl holds beside the block. An
// opaque picture renders straight into the block. The picture stays as stored: m_orientation is
// the header's orientation (from the source's EXIF when it was made), applied
// by the caller if asked. The file's ICC profile goes to m_iccProfile, unless
// its colour space is plain sRGB, and its first Exif box (plain or
// Brotli-compressed) to m_exif, whose own orientation is not taken: the
// header's is the file's, and a result that keeps the block says that.
// Writes 24-bit JPEG XL, with an 8-bit alpha channel when the image holds
// alpha, at the Butteraugli distance JxlDistance(jpegQuality) or, with
// `lossless`, without loss; m_orientation goes into the header,
// m_iccProfile replaces the sRGB colour encoding and m_exif goes into an Exif
// box.
#pragma once

#include <cstdio>

#include "image/raster_image.h"

class CRasterImageJXL : public CRasterImage {
public:
    ~CRasterImageJXL() override = default;

    // Reading keeps the EXIF block, and stops after it for metadataOnly.
    static constexpr bool kReadsExif = true;

    bool LoadFile(const char* path, const LoadOptions& options = {});
    // Reads from the stream's position and closes it on every path.
    bool Decode(FILE* file, const LoadOptions& options = {});
    bool SaveFile(const char* path);
    // Writes the file into the stream and closes it on every path.
    bool Encode(FILE* file);
};

// The distance for a quality of 1 to 100, on the scale of the library's own
// command-line encoder: 100 is 0.1 (visually lossless), 90 is 1.0, 75 is
// 2.35, 30 is 6.4, and below 30 it grows quickly to 25.
float JxlDistance(int quality);
