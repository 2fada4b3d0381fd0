/*
 * Turns a stored picture upright by building a second block and walking its pixels, asking for
 * each one which stored pixel belongs there. ApplyOrientation drives the work: SourceOf maps
 * coordinates counted from the top-left corner, CopyPixel moves one pixel at the image's own
 * depth, and pixel alpha follows through the same mapping. Everything that can fail comes before
 * the first change to the image's block, header or alpha.
 */
#include "image/orientation.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// Pixel x of a block row at 1, 4, 8 or 24 bits, first pixel in the most
// significant bits of a packed byte.
void CopyPixel(const uint8_t* from, int32_t fromX, uint8_t* to, int32_t toX, uint16_t bits) {
    // Packed depths share their bytes between pixels, so the target bits are cleared and merged
    // while the neighbours stay. At 4 bits, pixel 3 is in byte 3 / 2 = 1 with shift 8 - 4 × 2 = 0,
    // the low half.
    switch (bits) {
        case 24:
            std::memcpy(to + int64_t{toX} * 3, from + int64_t{fromX} * 3, 3);
            break;
        case 8:
            to[toX] = from[fromX];
            break;
        default: {
            const int32_t perByte = 8 / bits;
            const unsigned mask = (1u << bits) - 1;
            const int fromShift = 8 - bits * (fromX % perByte + 1);
            const int toShift = 8 - bits * (toX % perByte + 1);
            const unsigned value = (from[fromX / perByte] >> fromShift) & mask;
            uint8_t& out = to[toX / perByte];
            out = static_cast<uint8_t>((out & ~(mask << toShift)) | (value << toShift));
            break;
        }
    }
}

// Where upright pixel (x, y) comes from in the stored w × h picture, both
// counted from the top-left corner.
void SourceOf(uint16_t orientation, int32_t x, int32_t y, int32_t w, int32_t h, int32_t* sx,
              int32_t* sy) {
    // w and h are the stored sides, not the upright ones. For orientation 6 and a stored 3 × 2
    // picture, upright (0, 0) reads stored (0, 1), the bottom-left pixel, as a clockwise quarter
    // turn needs.
    switch (orientation) {
        case 2:
            *sx = w - 1 - x, *sy = y;
            break;
        case 3:
            *sx = w - 1 - x, *sy = h - 1 - y;
            break;
        case 4:
            *sx = x, *sy = h - 1 - y;
            break;
        case 5:
            *sx = y, *sy = x;
            break;
        case 6:
            *sx = y, *sy = h - 1 - x;
            break;
        case 7:
            *sx = w - 1 - y, *sy = h - 1 - x;
            break;
        default:  // 8
            *sx = w - 1 - y, *sy = x;
            break;
    }
}

}  // namespace

bool ApplyOrientation(CRasterImage& image) {
    const uint16_t orientation = image.m_orientation;
    if (orientation < 2 || orientation > 8) {
        image.m_orientation = 1;
        return true;
    }
    // A borrowed block belongs to another image; swapping it into the local image below would free
    // it under its owner.
    if (!image.IsValid() || image.m_info.pBlockOwner != nullptr) {
        image.SetErrorText("cannot turn an image that holds no block of its own");
        return false;
    }
    const int32_t width = image.m_header.biWidth;
    const int32_t height = image.m_header.biHeight;
    const bool swap = orientation >= 5;
    const int32_t w = swap ? height : width;
    const int32_t h = swap ? width : height;
    const uint16_t bits = image.m_header.biBitCount;
    CRasterImage upright;
    if (upright.Create(w, h, bits) == nullptr) {
        image.SetErrorText("out of memory for the turned image");
        return false;
    }
    if (const RGBQUAD* palette = image.GetPalette()) {
        upright.SetPaletteQuads(palette, static_cast<int32_t>(image.m_header.biClrUsed));
    }
    // Pixel alpha turns with the pixels; palette alpha stays with the entries.
    const bool pixelAlpha = image.HasAlpha() && image.GetPalette() == nullptr;
    // The loop indexes m_alpha by pixel position, so a wrong length would read past its end.
    if (!image.AlphaFits()) {
        image.SetErrorText(kAlphaMismatch);
        return false;
    }
    std::vector<uint8_t> alpha;
    try {
        alpha.resize(pixelAlpha ? image.m_alpha.size() : 0);
    } catch (const std::bad_alloc&) {
        image.SetErrorText("out of memory for the turned image");
        return false;
    }
    const uint8_t* bits0 = image.m_info.pBits;
    const int32_t rowBytes = image.m_info.rowBytes;
    for (int32_t y = 0; y < h; ++y) {
        // Rows are stored bottom-up.
        uint8_t* to = upright.m_info.pBits + int64_t{h - 1 - y} * upright.m_info.rowBytes;
        for (int32_t x = 0; x < w; ++x) {
            int32_t sx = 0;
            int32_t sy = 0;
            SourceOf(orientation, x, y, width, height, &sx, &sy);
            CopyPixel(bits0 + int64_t{height - 1 - sy} * rowBytes, sx, to, x, bits);
            if (pixelAlpha) {
                // Alpha rows run bottom-up like the block but have no padding, so the stride is
                // the width itself and not rowBytes.
                alpha[size_t(h - 1 - y) * size_t(w) + size_t(x)] =
                    image.m_alpha[size_t(height - 1 - sy) * size_t(width) + size_t(sx)];
            }
        }
    }
    if (pixelAlpha) {
        image.m_alpha = std::move(alpha);
    }
    // The block moves over; the rest of the image's record (path, format,
    // quality, metadata) stays. Resolution follows the axes.
    const BITMAPINFOHEADER old = image.m_header;
    image.m_header = upright.m_header;
    image.m_header.biXPelsPerMeter = swap ? old.biYPelsPerMeter : old.biXPelsPerMeter;
    image.m_header.biYPelsPerMeter = swap ? old.biXPelsPerMeter : old.biYPelsPerMeter;
    // The block carries its own copy of the header, which must receive the exchanged resolution
    // too.
    std::memcpy(upright.m_pDib, &image.m_header, sizeof image.m_header);
    // After the swap the local image holds the old block, and its destructor frees it.
    std::swap(image.m_pDib, upright.m_pDib);
    image.m_info.pBits = upright.m_info.pBits;
    image.m_info.rowBytes = upright.m_info.rowBytes;
    image.m_orientation = 1;
    return true;
}
