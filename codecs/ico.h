// Icon files. Reads directory entry frameIndex (frameCount gets the entry
// count) as a 1-, 4- or 8-bit image whose depth comes from the entry's colour
// count alone; the transparency mask is ignored. Cursors, PNG entries and
// entries 256 pixels wide or high (stored as 0) are refused without a message.
// Writes images of 8 bits or less and at most 255 x 255 pixels as a one-entry
// icon with an all-opaque mask; anything else is refused with
// "Can't save this image as icon".
#pragma once

#include <cstdio>

#include "image/raster_image.h"

class CRasterImageICO : public CRasterImage {
public:
    ~CRasterImageICO() override = default;

    bool LoadFile(const char* path, const LoadOptions& options = {});
    // Reads from the stream's start and closes it on every path.
    bool Decode(FILE* stream, const LoadOptions& options = {});
    bool SaveFile(const char* path);
};
