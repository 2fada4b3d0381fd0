// BMP files. Reads uncompressed 1/4/8/24-bit files (and 16/32-bit, widened to
// 24 bits) with a 40-byte, 12-byte or longer info header, with or without the
// file header; top-down files load upright. Every compression is refused with
// "RLE decompression not implemented". Writes the file header followed by the
// DIB block verbatim.
#pragma once

#include <cstdio>

#include "image/raster_image.h"

class CRasterImageBMP : public CRasterImage {
public:
    ~CRasterImageBMP() override = default;

    bool LoadFile(const char* path);
    // Reads from the stream's start and closes it on every path.
    bool Decode(FILE* stream);
    bool SaveFile(const char* path);
    // Reads a 40-byte header, or a 12-byte one rebuilt as 40 bytes.
    bool ReadInfoHeader(FILE* stream, BITMAPINFOHEADER* header);

private:
    // Rows one at a time: top-down files, and depths widened on the way in.
    bool ReadRows(FILE* stream, uint16_t fileBits, bool topDown);

    bool m_coreHeader = false;
};
