// GIF files. Reads GIF87a and GIF89a streams (first four bytes "GIF8"): one
// image, chosen by frameIndex, becomes an 8-bit palette image sized by its
// image descriptor, with interlaced rows put in order and the transparent
// colour of a graphic control extension painted black, or the LoadOptions
// background when one is given (transparentIndex and
// frameDelay are set from it); with keepAlpha that entry's alpha is 0 in
// m_alpha. Other extensions are skipped; a damaged stream
// ends quietly, with a warning when rows are missing. Refused with a reason:
// a wrong signature, a stream with no image descriptor, an image whose block
// cannot be made or is above the limits, image data that is missing or
// yields no pixel, a minimum code size outside 2 to 11.
// Writes 1-, 4- and 8-bit images as one GIF87a image with a global colour
// table; deeper images are refused with "GIF Images must be 8 bit or less", an
// empty image or one with a side above 65535 without text and without a file.
#pragma once

#include <cstdio>

#include "codecs/gif_lzw_decoder.h"
#include "codecs/gif_lzw_encoder.h"
#include "image/raster_image.h"

class CRasterImageGIF : public CRasterImage, private CGifRowSink {
public:
    ~CRasterImageGIF() override = default;

    bool LoadFile(const char* path, const LoadOptions& options = {});
    // Reads from the stream's current position and closes it on every path.
    bool Decode(FILE* stream, const LoadOptions& options = {});
    bool SaveFile(const char* path);
    // Writes the file into the stream and closes it on every path.
    bool Encode(FILE* stream);

private:
    // Whether the image can be written; if not, errorText says why.
    bool CanSave();
    struct ColourTable {
        uint8_t rgb[256 * 3];
        int16_t entryCount;
    };
    struct RowCursor {
        int32_t column;
        int32_t row;  // block row; the top of the picture is biHeight - 1
    };

    // false when the image's block cannot be made.
    bool DecodeImage(FILE* stream, const LoadOptions& options, const uint8_t* descriptor,
                     ColourTable& table, bool globalTable, bool& whitePresent);
    void BuildPalette(const ColourTable& table, const LoadOptions& options, bool& whitePresent);
    int OutputRow(const uint8_t* bytes, int32_t count) override;

    CGifLzwDecoder m_decoder;
    CGifLzwEncoder m_encoder;
    RowCursor m_cursor{};
    int32_t interlaced = 0;
    int32_t interlaceHeight = 0;
    int32_t interlaceRow = 0;
    int32_t interlaceStep = 8;
    int32_t interlacePass = 0;
};
