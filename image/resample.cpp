#include "image/resample.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <new>

extern "C" {
#include <libswscale/swscale.h>
}

#include "image/dib_surface.h"

namespace {

struct ScalerDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

struct Rows {
    uint8_t* bits;
    int64_t rowBytes;
    int32_t width;
    int32_t height;
};

// Rows go in memory order, bottom row first: the filter is symmetric, so
// scaling the upside-down picture gives the upside-down result. Full chroma
// in and out keeps the three channels apart; the scaler reads and writes the
// rows in place, width pixels each.
bool Scale24(const Rows& source, const Rows& target) {
    if (source.rowBytes > INT_MAX || target.rowBytes > INT_MAX) {
        return false;
    }
    const std::unique_ptr<SwsContext, ScalerDeleter> scaler(sws_getContext(
        source.width, source.height, AV_PIX_FMT_BGR24, target.width, target.height,
        AV_PIX_FMT_BGR24, SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
        nullptr, nullptr, nullptr));
    if (!scaler) {
        return false;
    }
    const uint8_t* sourcePlanes[1] = {source.bits};
    const int sourceStrides[1] = {int(source.rowBytes)};
    uint8_t* targetPlanes[1] = {target.bits};
    const int targetStrides[1] = {int(target.rowBytes)};
    return sws_scale(scaler.get(), sourcePlanes, sourceStrides, 0, source.height, targetPlanes,
                     targetStrides) == target.height;
}

}  // namespace

bool ResampleInto(CRasterImage& image, uint8_t* bits, int64_t rowBytes, int32_t width,
                  int32_t height) {
    if (!image.IsValid() || width < 1 || height < 1) {
        return false;
    }
    const Rows target{bits, rowBytes, width, height};
    try {
        if (image.m_header.biBitCount == 24) {
            return Scale24(Rows{image.m_info.pBits, image.m_info.rowBytes, image.m_header.biWidth,
                                image.m_header.biHeight},
                           target);
        }
        // Palette images are drawn once at their own size, which only looks
        // up their colours, and scaled from there.
        CDibSurface expanded(image.m_header.biWidth, image.m_header.biHeight);
        return expanded.IsCreated() &&
               image.Draw(expanded.GetContext(), 0, 0, expanded.GetWidth(), expanded.GetHeight()) &&
               Scale24(Rows{expanded.GetBits(), expanded.GetRowBytes(), expanded.GetWidth(),
                            expanded.GetHeight()},
                       target);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
