// Camera RAW files (CR2, NEF, ARW, RAF, DNG and the rest LibRaw reads), read
// only. The sensor's data is developed to 8-bit sRGB with the camera's
// as-shot white balance, the colour matrix LibRaw holds for the camera (a
// DNG's own), LibRaw's default interpolation (AHD; half size, without
// interpolation, when the caller's pickSize asks for half or less),
// BT.709 gamma and its default brightening (the brightest 1% of pixels
// clipped), as its own dcraw_emu does with -w -o 1. The pixels stay as the
// sensor holds them: the camera's rotation goes to m_orientation, so turning
// the picture upright is the caller's, as for a JPEG. The metadata LibRaw
// reads (date taken, make and model, exposure, ISO, focal length, GPS)
// becomes an EXIF block in m_exif.
//
// The file is hostile: once LibRaw has read the header, what it will hold
// (the file, the sensor's data, its 4-channel working picture) and the block
// are checked against the decode and memory limits before it reads a pixel,
// and LibRaw's own allocation limit is set as a second guard. A file LibRaw
// cannot read fails with its reason in words, or as cut short when its data
// ended early; one it still develops although its data ended early or was
// damaged adds a warning.
#pragma once

#include <cstdio>

#include "image/raster_image.h"

class CRasterImageRAW : public CRasterImage {
public:
    ~CRasterImageRAW() override = default;

    // Reading makes the EXIF block, and stops after it for metadataOnly.
    static constexpr bool kReadsExif = true;

    bool LoadFile(const char* path, const LoadOptions& options = {});
    // Reads from the stream's position and closes it on every path.
    bool Decode(FILE* file, const LoadOptions& options = {});
};
