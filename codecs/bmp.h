// BMP files. Reads uncompressed 1/4/8/24-bit files (and 2-bit ones widened to
// 4 bits, 16-bit 5-5-5 and 32-bit ones to 24 bits) with a 40-byte, 12-byte or
// longer info header, with or without the file header; top-down files load
// upright. With options.allFormats it also reads RLE8 and RLE4 (delta and
// end-of-line codes; pixels they skip are index 0) and bit-field 16/32-bit
// files with any masks, alpha composited as PNG alpha is. Refused: RLE
// without allFormats with "RLE decompression not implemented", every other
// compression with "BMP compression N (name) is not supported". A header is
// checked before anything is allocated, and a short file loads with the
// missing rows zero. Writes the file header followed by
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
    // masks: red, green, blue and alpha of 16/32-bit pixels; null for the
    // fixed 5-5-5 and 8-8-8 layouts of uncompressed files. Alpha is
    // composited over the 0x00BBGGRR background.
    bool ReadRows(FILE* stream, uint16_t fileBits, bool topDown, const uint32_t* masks,
                  uint32_t background);
    // RLE8 or RLE4 codes into the zeroed 8- or 4-bit rows.
    void ReadRle(FILE* stream, bool fourBits, bool topDown);

    bool m_coreHeader = false;
};
