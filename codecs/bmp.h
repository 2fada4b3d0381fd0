// BMP files. Reads uncompressed 1/4/8/24-bit files (and 2-bit ones widened to
// 4 bits, 16-bit 5-5-5 and 32-bit ones to 24 bits) with a 40-byte, 12-byte or
// longer info header, with or without the file header; top-down files load
// upright. Every compression is refused with "RLE decompression not
// implemented". A header is checked before anything is allocated, and a short
// file loads with the missing rows zero. Writes the file header followed by
// the DIB block verbatim; an empty image is not written.
#pragma once

#include <cstdio>

#include "image/raster_image.h"

class CRasterImageBMP : public CRasterImage {
public:
    ~CRasterImageBMP() override = default;

    bool LoadFile(const char* path, const LoadOptions& options = {});
    // Reads from the stream's start and closes it on every path.
    bool Decode(FILE* stream, const LoadOptions& options = {});
    bool SaveFile(const char* path);
    // Writes the file into the stream and closes it on every path.
    bool Encode(FILE* stream);
    // Reads a 40-byte header, or a 12-byte one rebuilt as 40 bytes.
    bool ReadInfoHeader(FILE* stream, BITMAPINFOHEADER* header);

private:
    // Whether the image can be written; if not, errorText says why.
    bool CanSave();
    // Rows one at a time: top-down files, and depths widened on the way in.
    bool ReadRows(FILE* stream, uint16_t fileBits, bool topDown);

    bool m_coreHeader = false;
};
