#include "image/resample.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "image/pixel_rows.h"
#include "platform/block_pool.h"

namespace {

// The warnings of the image being resampled on this thread, where
// libswscale's messages go; none outside a resampling.
thread_local std::vector<std::string>* t_scalerWarnings = nullptr;

// libav's log callback: a warning or worse, once each, to the image's
// warnings; nothing to standard error.
void KeepScalerMessage(void*, int level, const char* format, va_list arguments) {
    if (t_scalerWarnings == nullptr || level > AV_LOG_WARNING) {
        return;
    }
    char text[256];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string message = std::string("libswscale: ") + text;
    while (message.back() == '\n' || message.back() == ' ') {
        message.pop_back();
    }
    if (std::find(t_scalerWarnings->begin(), t_scalerWarnings->end(), message) ==
        t_scalerWarnings->end()) {
        t_scalerWarnings->push_back(std::move(message));
    }
}

// Sends libswscale's messages to the image's warnings while it lives.
class ScalerMessagesTo {
public:
    explicit ScalerMessagesTo(CRasterImage& image) {
        static const bool installed = (av_log_set_callback(KeepScalerMessage), true);
        static_cast<void>(installed);
        t_scalerWarnings = &image.m_warnings;
    }
    ~ScalerMessagesTo() { t_scalerWarnings = nullptr; }
    ScalerMessagesTo(const ScalerMessagesTo&) = delete;
    ScalerMessagesTo& operator=(const ScalerMessagesTo&) = delete;
};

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
bool Scale(const Rows& source, const Rows& target, AVPixelFormat format = AV_PIX_FMT_BGR24) {
    if (source.rowBytes > INT_MAX || target.rowBytes > INT_MAX) {
        return false;
    }
    const std::unique_ptr<SwsContext, ScalerDeleter> scaler(
        sws_getContext(source.width, source.height, format, target.width, target.height, format,
                       SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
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

// Premultiplied samples are 16 bits with alpha 255 at kOpaque, half the
// range: the filter's overshoot next to an edge in alpha then stays
// unclipped in alpha and colour alike, so their quotient is still the colour.
constexpr uint32_t kOpaque = 32767;

// The image's pixels as blue, green, red, alpha rows of 16-bit samples in
// block order, the colours multiplied by their alpha.
std::vector<uint16_t> Premultiplied(const CRasterImage& image) {
    const int32_t width = image.m_header.biWidth;
    const int32_t height = image.m_header.biHeight;
    // With the slack libswscale reads past the last row (block_pool.h).
    std::vector<uint16_t> bgra(size_t(width) * 4 * size_t(height) +
                               kBlockReadSlack / sizeof(uint16_t));
    std::vector<uint8_t> rgb(size_t(width) * 3);
    std::vector<uint8_t> alpha(static_cast<size_t>(width));
    for (int32_t fromTop = 0; fromTop < height; ++fromTop) {
        ReadRgbRow(image, fromTop, rgb.data());
        ReadAlphaRow(image, fromTop, alpha.data());
        uint16_t* out = bgra.data() + size_t(height - 1 - fromTop) * size_t(width) * 4;
        for (size_t x = 0; x < size_t(width); ++x, out += 4) {
            const uint32_t a = alpha[x];
            constexpr uint32_t kScale = 255 * 255;
            out[0] = uint16_t((rgb[x * 3 + 2] * a * kOpaque + kScale / 2) / kScale);
            out[1] = uint16_t((rgb[x * 3 + 1] * a * kOpaque + kScale / 2) / kScale);
            out[2] = uint16_t((rgb[x * 3] * a * kOpaque + kScale / 2) / kScale);
            out[3] = uint16_t((a * kOpaque + 127) / 255);
        }
    }
    return bgra;
}

// Splits premultiplied rows into colour rows and alpha rows; a pixel whose
// alpha comes out 0 is black.
void Unpremultiply(const std::vector<uint16_t>& bgra, const Rows& target, uint8_t* alpha,
                   int64_t alphaStride) {
    const uint16_t* in = bgra.data();
    for (int32_t y = 0; y < target.height; ++y) {
        uint8_t* colour = target.bits + y * target.rowBytes;
        uint8_t* opacity = alpha + y * alphaStride;
        for (int32_t x = 0; x < target.width; ++x, in += 4, colour += 3) {
            const uint32_t a = in[3];
            opacity[x] = uint8_t(std::min<uint32_t>(255, (a * 255 + kOpaque / 2) / kOpaque));
            for (int c = 0; c < 3; ++c) {
                colour[c] = opacity[x] == 0
                                ? 0
                                : uint8_t(std::min<uint32_t>(255, (in[c] * 255u + a / 2) / a));
            }
        }
    }
}

bool ResampleAlpha(const CRasterImage& image, const Rows& target, uint8_t* alpha,
                   int64_t alphaStride) {
    std::vector<uint16_t> source = Premultiplied(image);
    std::vector<uint16_t> scaled(size_t(target.width) * 4 * size_t(target.height));
    constexpr int64_t kPixelBytes = 8;
    if (!Scale(Rows{reinterpret_cast<uint8_t*>(source.data()),
                    int64_t{image.m_header.biWidth} * kPixelBytes, image.m_header.biWidth,
                    image.m_header.biHeight},
               Rows{reinterpret_cast<uint8_t*>(scaled.data()), int64_t{target.width} * kPixelBytes,
                    target.width, target.height},
               AV_PIX_FMT_BGRA64)) {
        return false;
    }
    Unpremultiply(scaled, target, alpha, alphaStride);
    return true;
}

// The alpha of the image's pixels as Draw's stretch places their colours:
// into the canvas alpha, the picture's place clipped to it.
void StretchAlpha(const CRasterImage& image, const CDibSurface& surface, int32_t x, int32_t y,
                  int32_t pictureWidth, int32_t pictureHeight, uint8_t* canvasAlpha) {
    const int32_t width = surface.GetWidth();
    const int32_t height = surface.GetHeight();
    const int32_t sourceWidth = image.m_header.biWidth;
    const int32_t sourceHeight = image.m_header.biHeight;
    std::vector<uint8_t> sourceRow(static_cast<size_t>(sourceWidth));
    int32_t rowRead = -1;
    for (int32_t step = 0; step < pictureHeight; ++step) {
        const int64_t fromTop = int64_t{y} + step;
        if (fromTop < 0 || fromTop >= height) {
            continue;
        }
        const int32_t sourceFromTop = StretchSource(step, pictureHeight, sourceHeight);
        if (sourceFromTop != rowRead) {
            ReadAlphaRow(image, sourceFromTop, sourceRow.data());
            rowRead = sourceFromTop;
        }
        uint8_t* row = canvasAlpha + size_t(height - 1 - fromTop) * size_t(width);
        for (int32_t column = 0; column < pictureWidth; ++column) {
            const int64_t at = int64_t{x} + column;
            if (at >= 0 && at < width) {
                row[at] = sourceRow[size_t(StretchSource(column, pictureWidth, sourceWidth))];
            }
        }
    }
}

}  // namespace

bool StretchInto(CRasterImage& image, const CDibSurface& surface, int32_t x, int32_t y,
                 int32_t width, int32_t height, uint8_t* alpha) {
    if (!image.Draw(surface.GetContext(), x, y, width, height)) {
        return false;
    }
    if (alpha != nullptr) {
        StretchAlpha(image, surface, x, y, width, height, alpha);
    }
    return true;
}

bool ResampleInto(CRasterImage& image, uint8_t* bits, int64_t rowBytes, int32_t width,
                  int32_t height, uint8_t* alpha, int64_t alphaStride) {
    if (!image.IsValid() || width < 1 || height < 1 || !image.AlphaFits()) {
        return false;
    }
    const Rows target{bits, rowBytes, width, height};
    const ScalerMessagesTo messages(image);
    try {
        if (image.HasAlpha() && alpha != nullptr) {
            return ResampleAlpha(image, target, alpha, alphaStride);
        }
        if (image.m_header.biBitCount == 24) {
            return Scale(Rows{image.m_info.pBits, image.m_info.rowBytes, image.m_header.biWidth,
                              image.m_header.biHeight},
                         target);
        }
        // Palette images are drawn once at their own size, which only looks
        // up their colours, and scaled from there.
        CDibSurface expanded(image.m_header.biWidth, image.m_header.biHeight);
        return expanded.IsCreated() &&
               image.Draw(expanded.GetContext(), 0, 0, expanded.GetWidth(), expanded.GetHeight()) &&
               Scale(Rows{expanded.GetBits(), expanded.GetRowBytes(), expanded.GetWidth(),
                          expanded.GetHeight()},
                     target);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
