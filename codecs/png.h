// PNG files through libpng 1.6. Reads palette and grey files of 1, 4 and 8
// bits at their own depth (2-bit files widened to 4 bits, index for index;
// 16-bit grey as 8-bit grey; grey levels spread over 0..255) and every other
// file as 24-bit blue-green-red. Alpha, and the tRNS chunk of grey and RGB
// files, is composited over a fixed background (red 31, green 127, blue 255)
// in the file's own sample values, whatever colour-space chunks it carries; a
// palette file's tRNS is ignored. A background in LoadOptions replaces the fixed
// one, and then a palette file's tRNS blends its entries over it too. With
// keepAlpha nothing is composited: palette and grey files of up to 8 bits
// keep their tRNS as entry alpha, every other file with alpha or tRNS gives
// a 24-bit image with pixel alpha (m_alpha). The iCCP profile is kept in
// m_iccProfile (an unreadable one is left out with a warning) and never
// applied.
// Writes palette images as colour type 3 with PLTE (and tRNS for entry
// alpha), 24-bit images as colour type 2, or 6 with pixel alpha, 8 bits a
// sample, never interlaced, with no ancillary chunk but an iCCP chunk for
// m_iccProfile when present. A library error makes the
// call fail with the library's message in errorText; warnings go to m_warnings.
#pragma once

#include <cstdio>

#include "image/raster_image.h"

class CRasterImagePNG : public CRasterImage {
public:
    ~CRasterImagePNG() override = default;

    bool LoadFile(const char* path, const LoadOptions& options = {});
    // Reads from the stream's position and closes it on every path.
    bool Decode(FILE* file, const LoadOptions& options = {});
    bool SaveFile(const char* path);
    // Writes the file into the stream and closes it on every path.
    bool Encode(FILE* file);

private:
    // Whether the image can be written; if not, errorText says why.
    bool CanSave();
};
