// The worker's 24-bit drawing surface with pixel access counted from the top
// of the picture, for the drawing tests.
#pragma once

#include <array>
#include <cstdint>

#include "image/dib_surface.h"
#include "image/raster_image.h"
#include "platform/gdi.h"

namespace testing_support {

using Bgr = std::array<uint8_t, 3>;

class DibSurface {
public:
    DibSurface(int32_t width, int32_t height) : m_surface(width, height) {}

    HDC dc() const { return m_surface.GetContext(); }
    HBITMAP bitmap() const { return m_surface.GetBitmap(); }
    int64_t stride() const { return m_surface.GetRowBytes(); }
    uint8_t* bits() const { return m_surface.GetBits(); }
    uint8_t* Pixel(int32_t x, int32_t fromTop) const {
        return bits() + (m_surface.GetHeight() - 1 - fromTop) * stride() + 3 * x;
    }
    Bgr At(int32_t x, int32_t fromTop) const {
        const uint8_t* p = Pixel(x, fromTop);
        return {p[0], p[1], p[2]};
    }
    void Fill(Bgr color) {
        for (int32_t y = 0; y < m_surface.GetHeight(); ++y) {
            for (int32_t x = 0; x < m_surface.GetWidth(); ++x) {
                uint8_t* p = Pixel(x, y);
                p[0] = color[0];
                p[1] = color[1];
                p[2] = color[2];
            }
        }
    }

private:
    CDibSurface m_surface;
};

// The colour of an image's pixel, row counted from the top; palette colours
// for indexed images.
inline Bgr SourceColor(const CRasterImage& image, int32_t x, int32_t fromTop) {
    const uint8_t* row =
        image.m_info.pBits + int64_t{image.m_header.biHeight - 1 - fromTop} * image.m_info.rowBytes;
    const uint32_t depth = image.m_header.biBitCount;
    if (depth == 24) {
        return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    }
    const uint32_t bit = uint32_t(x) * depth;
    const uint32_t index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    const RGBQUAD& quad = image.GetPalette()[index];
    return {quad.rgbBlue, quad.rgbGreen, quad.rgbRed};
}

}  // namespace testing_support
