/*
 * Scales a picture to a given size with libswscale's Lanczos filter and writes it as 24-bit rows
 * into memory the caller provides. ResampleInto hands 24-bit pixels straight to Scale24 and first
 * draws other images onto a surface. Scale24 splits the source into colour planes band by band,
 * feeds the bands to one scaler, and joins the scaled planes into the target at the end. The
 * target is written only after the last band has succeeded, so a failure leaves it as it was.
 */
#include "convert/resample.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "convert/dib_surface.h"
#include "platform/checked_size.h"

namespace {

// Rows handed to the scaler at a time: enough for its vertical filter to run
// over whole bands, little memory beside a large source.
constexpr int32_t kBandRows = 64;

struct ScalerDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Three planes in libswscale's planar-RGB order: green, blue, red.
struct Planes {
    std::vector<uint8_t> bytes;
    int32_t width = 0;
    size_t planeBytes = 0;

    // The size is checked in 64 bits before the buffer grows; a band 4000 pixels wide and 64 rows
    // high takes 256,000 bytes a plane and 768,000 in all. A failed allocation throws, which
    // ResampleInto catches.
    bool Allocate(int32_t planeWidth, int32_t rows) {
        uint64_t plane = 0;
        uint64_t all = 0;
        if (!CheckedMul(uint64_t(planeWidth), uint64_t(rows), &plane) ||
            !CheckedMul(plane, 3, &all) || all > SIZE_MAX) {
            return false;
        }
        bytes.resize(size_t(all));
        width = planeWidth;
        planeBytes = size_t(plane);
        return true;
    }
    uint8_t* Plane(int channel) { return bytes.data() + planeBytes * size_t(channel); }
};

// Blue-green-red pixels to and from the green, blue, red planes.
void Split(const uint8_t* row, Planes& planes, int32_t y) {
    // Plane rows have no padding, so row y starts at y * width; the strides in Scale24 rely on
    // this. Here y counts from the top of the band, not of the picture.
    uint8_t* green = planes.Plane(0) + size_t(y) * size_t(planes.width);
    uint8_t* blue = planes.Plane(1) + size_t(y) * size_t(planes.width);
    uint8_t* red = planes.Plane(2) + size_t(y) * size_t(planes.width);
    for (int32_t x = 0; x < planes.width; ++x, row += 3) {
        blue[x] = row[0];
        green[x] = row[1];
        red[x] = row[2];
    }
}

void Join(Planes& planes, int32_t y, uint8_t* row) {
    const uint8_t* green = planes.Plane(0) + size_t(y) * size_t(planes.width);
    const uint8_t* blue = planes.Plane(1) + size_t(y) * size_t(planes.width);
    const uint8_t* red = planes.Plane(2) + size_t(y) * size_t(planes.width);
    for (int32_t x = 0; x < planes.width; ++x, row += 3) {
        row[0] = blue[x];
        row[1] = green[x];
        row[2] = red[x];
    }
}

// Rows go in memory order, bottom row first: the filter is symmetric, so
// scaling the upside-down picture gives the upside-down result.
struct Rows {
    uint8_t* bits;
    // The step from one row to the next, which can exceed width * 3: a DIB row of 5 pixels has 15
    // bytes of colour and is padded to 16.
    int64_t rowBytes;
    int32_t width;
    int32_t height;
};

bool Scale24(const Rows& source, const Rows& target) {
    const int32_t sourceWidth = source.width;
    const int32_t sourceHeight = source.height;
    const int32_t width = target.width;
    const int32_t height = target.height;
    const std::unique_ptr<SwsContext, ScalerDeleter> scaler(
        sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_GBRP, width, height, AV_PIX_FMT_GBRP,
                       SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    Planes band;
    Planes scaled;
    // The band buffer is reused and stays 64 rows high whatever the source's height, while the
    // scaled planes hold the whole result.
    if (!scaler || !band.Allocate(sourceWidth, kBandRows) || !scaled.Allocate(width, height)) {
        return false;
    }
    uint8_t* targetPlanes[3] = {scaled.Plane(0), scaled.Plane(1), scaled.Plane(2)};
    const int targetStrides[3] = {width, width, width};
    const int bandStrides[3] = {sourceWidth, sourceWidth, sourceWidth};
    // A source of 150 rows goes in as bands of 64, 64 and 22. They must follow one another in
    // order through the same scaler, which carries the rows its filter needs across a band's edge.
    for (int32_t top = 0; top < sourceHeight; top += kBandRows) {
        const int32_t rows = std::min(kBandRows, sourceHeight - top);
        for (int32_t y = 0; y < rows; ++y) {
            Split(source.bits + int64_t{top + y} * source.rowBytes, band, y);
        }
        const uint8_t* bandPlanes[3] = {band.Plane(0), band.Plane(1), band.Plane(2)};
        // The band's planes start at its own first row, and top tells the scaler where that row
        // lies in the picture; the target planes point at the whole result. The call returns the
        // number of rows put out, which may be zero while the filter waits for more input, so only
        // a negative value is a failure.
        if (sws_scale(scaler.get(), bandPlanes, bandStrides, top, rows, targetPlanes,
                      targetStrides) < 0) {
            return false;
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        Join(scaled, y, target.bits + int64_t{y} * target.rowBytes);
    }
    return true;
}

}  // namespace

bool ResampleInto(CRasterImage& image, uint8_t* bits, int64_t rowBytes, int32_t width,
                  int32_t height) {
    if (!image.IsValid() || width < 1 || height < 1) {
        return false;
    }
    const Rows target{bits, rowBytes, width, height};
    try {
        // Colour values can be blended as they are, but palette indices cannot: the mean of
        // entries 2 and 4 is entry 3, which may be any colour.
        if (image.m_header.biBitCount == 24) {
            return Scale24(Rows{image.m_info.pBits, image.m_info.rowBytes, image.m_header.biWidth,
                                image.m_header.biHeight},
                           target);
        }
        // Palette images are drawn once at their own size, which only looks
        // up their colours, and scaled from there.
        CDibSurface expanded(image.m_header.biWidth, image.m_header.biHeight);
        // The order matters: the surface must exist before the image is drawn on it, and Scale24
        // reads what was drawn. The first step to fail ends the chain with false.
        return expanded.IsCreated() &&
               image.Draw(expanded.GetContext(), 0, 0, expanded.GetWidth(), expanded.GetHeight()) &&
               Scale24(Rows{expanded.GetBits(), expanded.GetRowBytes(), expanded.GetWidth(),
                            expanded.GetHeight()},
                       target);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
