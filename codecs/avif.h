// AVIF files. Reads through libheif, as HEIF is read (CRasterImageHEIF): the
// container's rotation and mirror applied, alpha composited as PNG composites
// it, the decode limit checked before decoding, the ICC profile and the Exif
// item kept (its orientation not applied, as for HEIF). Writes
// through libavif: 8-bit 4:2:0 at one quantizer for colour, from jpegQuality
// as round((100 - quality) * 63 / 100) (100 is quantizer 0, 75 is 16, 50 is
// 32, 1 is 62), and the image's alpha, if any, without loss, at encoder speed
// kAvifEncoderSpeed; m_iccProfile and m_exif
// go into the file, and libavif turns the EXIF orientation into the
// container's rotation, so the result shows upright.
#pragma once

#include <cstdio>

#include "image/raster_image.h"

// libavif's 0 (slowest) to 10 (fastest). 60 photos fitted into 1600 px took
// 2.0 times as long as the JPEG export at 9, 4.0 at 8 and 2.3 at 10 (noisy):
// 9 keeps within three times with room.
constexpr int kAvifEncoderSpeed = 9;

class CRasterImageAVIF : public CRasterImage {
public:
    ~CRasterImageAVIF() override = default;

    // Reading keeps the EXIF block, and stops after it for metadataOnly.
    static constexpr bool kReadsExif = true;

    bool LoadFile(const char* path, const LoadOptions& options = {});
    // Reads from the stream's position and closes it on every path.
    bool Decode(FILE* file, const LoadOptions& options = {});
    bool SaveFile(const char* path);
    // Writes the file into the stream and closes it on every path.
    bool Encode(FILE* file);
};

// The AV1 quantizer (0 to 63) for a quality of 1 to 100.
int AvifQuantizer(int quality);
