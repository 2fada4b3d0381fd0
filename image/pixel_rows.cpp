/*
 * Converts single rows from the bottom-up block into top-down order for callers that want plain
 * bytes per pixel. Both functions use GetPalette to tell indexed images from 24-bit ones. The
 * caller supplies a valid image, a row within its height and a buffer of three bytes per pixel for
 * colour or one for alpha.
 */
#include "image/pixel_rows.h"

#include <cstring>

#include "platform/packed_pixels.h"

void ReadRgbRow(const CRasterImage& image, int32_t fromTop, uint8_t* rgb) {
    const int32_t width = image.m_header.biWidth;
    const uint8_t* row =
        image.m_info.pBits + int64_t{image.m_header.biHeight - 1 - fromTop} * image.m_info.rowBytes;
    if (image.GetPalette() != nullptr) {
        for (int32_t x = 0; x < width; ++x, rgb += 3) {
            image.GetPaletteColor(GetPackedIndex(row, uint32_t(x), image.m_header.biBitCount),
                                  &rgb[0], &rgb[1], &rgb[2]);
        }
        return;
    }
    for (int32_t x = 0; x < width; ++x, row += 3, rgb += 3) {
        rgb[0] = row[2];
        rgb[1] = row[1];
        rgb[2] = row[0];
    }
}

void ReadAlphaRow(const CRasterImage& image, int32_t fromTop, uint8_t* alpha) {
    const int32_t width = image.m_header.biWidth;
    if (!image.HasAlpha()) {
        std::memset(alpha, 255, size_t(width));
        return;
    }
    const int32_t blockRow = image.m_header.biHeight - 1 - fromTop;
    // Pixel alpha has no row padding: in a 3 × 2 image, the top row is block row 1 and starts at
    // byte 3.
    if (image.GetPalette() == nullptr) {
        std::memcpy(alpha, image.m_alpha.data() + int64_t{blockRow} * width, size_t(width));
        return;
    }
    // Palette alpha belongs to the entries, so each pixel's index has to be looked up first.
    const uint8_t* row = image.m_info.pBits + int64_t{blockRow} * image.m_info.rowBytes;
    for (int32_t x = 0; x < width; ++x) {
        alpha[x] = image.m_alpha[GetPackedIndex(row, uint32_t(x), image.m_header.biBitCount)];
    }
}
