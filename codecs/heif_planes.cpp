/*
 * Turns a picture decoded by libheif into the image's 24-bit bottom-up block, reading the
 * decoder's own planes pixel by pixel. StoreHeifPlanes has TakeSource check the layout and fill a
 * Source before it touches the image, so a refused layout leaves the image as it was. It then
 * settles on picked pixels, an average or the full size, creates the block and walks the rows from
 * the top. Source::Pixel yields RGBA for each position; a row goes straight into the block, or is
 * composited into a buffer and fed to AreaAverage, which relies on getting the rows in order.
 */
#include "codecs/heif_planes.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "codecs/library_pixels.h"
#include "platform/gdi.h"

namespace {

// A borrowed view: data points into the heif_image, which must outlive it. Positions are given in
// full-picture pixels and shifted down in At, so all planes can be asked for the same x and y.
struct Plane {
    const uint8_t* data = nullptr;
    size_t stride = 0;
    int shiftX = 0;  // chroma subsampling: the plane holds one sample per 2^shift pixels
    int shiftY = 0;
    int cut = 0;  // bits a deep sample drops to become 8 bits
    bool wide = false;

    // With shiftX 1, x 6 and x 7 both read sample 3: chroma is repeated, not interpolated. Nothing
    // is bounds-checked, so x and y must lie inside the size TakePlane accepted.
    uint8_t At(int32_t x, int32_t y) const {
        const uint8_t* row = data + size_t(y >> shiftY) * stride;
        if (!wide) {
            return row[x >> shiftX];
        }
        // Copying the bytes avoids a misaligned read. The cap matters when a sample exceeds its
        // declared depth: at 10 bits cut is 2, so 1023 gives 255, but a stray 1024 gives 256,
        // which the cast would wrap to 0.
        uint16_t sample = 0;
        std::copy_n(row + size_t(x >> shiftX) * 2, 2, reinterpret_cast<uint8_t*>(&sample));
        return uint8_t(std::min(sample >> cut, 255));
    }
};

// The plane of `channel`, if it is width x height at its subsampling.
bool TakePlane(const heif_image* picture, heif_channel channel, int shiftX, int shiftY,
               int32_t width, int32_t height, Plane* plane) {
    if (heif_image_has_channel(picture, channel) == 0) {
        return false;
    }
    // storage is the container's size and bits the range used in it. The two must agree, because
    // At takes its reading width from the one and its shift from the other.
    const int storage = heif_image_get_bits_per_pixel(picture, channel);
    const int bits = heif_image_get_bits_per_pixel_range(picture, channel);
    if (bits < 8 || bits > 16 || (storage != 8 && storage != 16) || (bits > 8) != (storage == 16)) {
        return false;
    }
    // An odd side rounds up so that its last pixel still has chroma: 5 pixels at shift 1 need (5 +
    // 1) >> 1 = 3 samples.
    const int64_t planeWidth = (int64_t{width} + (1 << shiftX) - 1) >> shiftX;
    const int64_t planeHeight = (int64_t{height} + (1 << shiftY) - 1) >> shiftY;
    int stride = 0;
    plane->data = heif_image_get_plane_readonly(picture, channel, &stride);
    // A negative stride becomes 0 and then fails the row-length test below, rather than turning
    // into a huge size_t.
    plane->stride = size_t(std::max(stride, 0));
    plane->shiftX = shiftX;
    plane->shiftY = shiftY;
    plane->cut = bits - 8;
    plane->wide = storage == 16;
    return plane->data != nullptr && heif_image_get_width(picture, channel) == planeWidth &&
           heif_image_get_height(picture, channel) == planeHeight &&
           int64_t(plane->stride) >= planeWidth * (plane->wide ? 2 : 1);
}

// YCbCr to RGB as libheif converts 8-bit samples: its Kr and Kb for each
// matrix, studio range stretched by its factors, rounded half up.
struct Matrix {
    bool identity = false;  // planes Y, Cb, Cr hold green, blue, red
    bool fullRange = true;
    // Weights of the centred chroma in each colour; the default Kr and Kb give 1.402, -0.344,
    // -0.714 and 1.772.
    float redCr = 0, greenCb = 0, greenCr = 0, blueCb = 0;
};

// Without an nclx profile the picture counts as full range with Kr 0.299 and Kb 0.114; an unlisted
// matrix keeps those weights but takes the profile's range.
bool MatrixOf(const heif_image* picture, Matrix* matrix) {
    heif_color_profile_nclx* nclx = nullptr;
    float kr = 0.299f;
    float kb = 0.114f;
    if (heif_image_get_nclx_color_profile(picture, &nclx).code == heif_error_Ok && nclx) {
        // The profile must be freed here, and the early return in the switch would otherwise leak
        // it.
        const std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> owned(
            nclx, heif_nclx_color_profile_free);
        matrix->fullRange = nclx->full_range_flag != 0;
        switch (nclx->matrix_coefficients) {
            case heif_matrix_coefficients_RGB_GBR:
                matrix->identity = true;
                break;
            case heif_matrix_coefficients_ITU_R_BT_709_5:
                kr = 0.2126f;
                kb = 0.0722f;
                break;
            case heif_matrix_coefficients_US_FCC_T47:
                kr = 0.30f;
                kb = 0.11f;
                break;
            case heif_matrix_coefficients_SMPTE_240M:
                kr = 0.212f;
                kb = 0.087f;
                break;
            case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
            case heif_matrix_coefficients_ITU_R_BT_2020_2_constant_luminance:
                kr = 0.2627f;
                kb = 0.0593f;
                break;
            case heif_matrix_coefficients_chromaticity_derived_non_constant_luminance:
            case heif_matrix_coefficients_chromaticity_derived_constant_luminance:
                // These matrices follow from the profile's colour primaries, which are not worked
                // out here, so the picture ends up as kOtherLayout.
                return false;
            default:
                break;
        }
    }
    const float kg = 1 - kr - kb;
    matrix->redCr = 2 * (1 - kr);
    matrix->blueCb = 2 * (1 - kb);
    matrix->greenCb = -2 * kb * (1 - kb) / kg;
    matrix->greenCr = -2 * kr * (1 - kr) / kg;
    return true;
}

// Adding 0.5 and truncating rounds half up; negative values end at 0 either way. The clamp
// precedes the cast to a byte, where 256 would wrap to 0.
uint8_t Clip(float value) {
    return uint8_t(std::clamp(int(value + 0.5f), 0, 255));
}

// The picture's planes, and how one pixel of them becomes red, green, blue, alpha.
struct Source {
    enum class Kind { kYCbCr, kRgb, kGrey } kind = Kind::kYCbCr;
    Plane first, second, third;  // Y Cb Cr, R G B, or grey alone
    Plane alpha;
    bool hasAlpha = false;
    Matrix matrix;

    void Pixel(int32_t x, int32_t y, uint8_t* rgba) const {
        rgba[3] = hasAlpha ? alpha.At(x, y) : 255;
        if (kind == Kind::kGrey) {
            rgba[0] = rgba[1] = rgba[2] = first.At(x, y);
            return;
        }
        const uint8_t a = first.At(x, y);
        const uint8_t b = second.At(x, y);
        const uint8_t c = third.At(x, y);
        if (kind == Kind::kRgb) {
            rgba[0] = a;
            rgba[1] = b;
            rgba[2] = c;
            return;
        }
        if (matrix.identity) {
            rgba[0] = c;
            rgba[1] = a;
            rgba[2] = b;
            return;
        }
        float luma = a;
        float cb = float(b) - 128;
        float cr = float(c) - 128;
        if (!matrix.fullRange) {
            // Black at 16 becomes 0 and white at 235 becomes 219 * 1.1689 = 255.99, which Clip
            // brings to 255; chroma at 240 becomes 112 * 1.1429, about 128.
            luma = (luma - 16) * 1.1689f;
            cb *= 1.1429f;
            cr *= 1.1429f;
        }
        rgba[0] = Clip(luma + matrix.redCr * cr);
        rgba[1] = Clip(luma + matrix.greenCb * cb + matrix.greenCr * cr);
        rgba[2] = Clip(luma + matrix.blueCb * cb);
    }
};

// On false the source may be partly filled and must not be read.
bool TakeSource(const heif_image* picture, int32_t width, int32_t height, Source* source) {
    const heif_colorspace space = heif_image_get_colorspace(picture);
    const heif_chroma chroma = heif_image_get_chroma_format(picture);
    source->hasAlpha = heif_image_has_channel(picture, heif_channel_Alpha) != 0;
    // Alpha has to be full size in every layout; a plane of another shape refuses the picture
    // rather than making it opaque.
    if (source->hasAlpha &&
        !TakePlane(picture, heif_channel_Alpha, 0, 0, width, height, &source->alpha)) {
        return false;
    }
    if (space == heif_colorspace_monochrome && chroma == heif_chroma_monochrome) {
        source->kind = Source::Kind::kGrey;
        return TakePlane(picture, heif_channel_Y, 0, 0, width, height, &source->first);
    }
    if (space == heif_colorspace_RGB && chroma == heif_chroma_444) {
        source->kind = Source::Kind::kRgb;
        return TakePlane(picture, heif_channel_R, 0, 0, width, height, &source->first) &&
               TakePlane(picture, heif_channel_G, 0, 0, width, height, &source->second) &&
               TakePlane(picture, heif_channel_B, 0, 0, width, height, &source->third);
    }
    if (space != heif_colorspace_YCbCr) {
        return false;
    }
    int shiftX = 0;
    int shiftY = 0;
    if (chroma == heif_chroma_420) {
        shiftX = shiftY = 1;
    } else if (chroma == heif_chroma_422) {
        shiftX = 1;
    } else if (chroma != heif_chroma_444) {
        return false;
    }
    return MatrixOf(picture, &source->matrix) &&
           TakePlane(picture, heif_channel_Y, 0, 0, width, height, &source->first) &&
           TakePlane(picture, heif_channel_Cb, shiftX, shiftY, width, height, &source->second) &&
           TakePlane(picture, heif_channel_Cr, shiftX, shiftY, width, height, &source->third);
}

// Where each of `from` source pixels of a side falls among `to` averaged
// pixels (from >= to): the first it covers, with the share of it there, the
// rest going to the next.
struct Spread {
    std::vector<int32_t> first;
    std::vector<float> share;
};

// With from 5 and to 2, source pixel 2 covers 4 to 6 and crosses the boundary at 5: first is 0 and
// share (5 - 4) / 2 = 0.5, so the other half goes to result pixel 1. As from >= to, a source pixel
// crosses at most one boundary. The last one ends exactly at from * to and so has share 1.
Spread SpreadOf(int32_t from, int32_t to) {
    Spread spread;
    spread.first.resize(size_t(from));
    spread.share.resize(size_t(from));
    // Source pixel s covers [s * to, (s + 1) * to) in units of 1 / from of an
    // averaged pixel; exact in 64-bit integers.
    for (int32_t s = 0; s < from; ++s) {
        const int64_t begin = int64_t{s} * to;
        const int64_t end = begin + to;
        const int64_t boundary = (begin / from + 1) * from;
        spread.first[size_t(s)] = int32_t(begin / from);
        spread.share[size_t(s)] = end <= boundary ? 1.0f : float(boundary - begin) / float(to);
    }
    return spread;
}

// Averages top-down blue-green-red rows of width x height into the image's
// block of its own size, each result pixel the mean of the source area it
// covers. Rows are fed in order; the block's rows are written as they fill.
class AreaAverage {
public:
    // The image's block must exist already, since its header supplies the result's size, and
    // neither side may exceed the source's.
    AreaAverage(CRasterImage& image, int32_t width, int32_t height)
        : m_image(image),
          m_toWidth(image.m_header.biWidth),
          m_toHeight(image.m_header.biHeight),
          m_across(SpreadOf(width, m_toWidth)),
          m_down(SpreadOf(height, m_toHeight)),
          m_row(size_t(m_toWidth) * 3),
          m_sum(size_t(m_toWidth) * 3 * 2),
          m_scale(float(m_toWidth) * float(m_toHeight) / (float(width) * float(height))) {}

    // Must be called once for each source row, fromTop rising from 0, because the sums carry over
    // from one call to the next.
    void Add(int32_t fromTop, const uint8_t* bgr) {
        std::fill(m_row.begin(), m_row.end(), 0.0f);
        const int32_t width = int32_t(m_across.first.size());
        for (int32_t x = 0; x < width; ++x, bgr += 3) {
            const size_t at = size_t(m_across.first[size_t(x)]) * 3;
            const float share = m_across.share[size_t(x)];
            for (int c = 0; c < 3; ++c) {
                m_row[at + c] += share * bgr[c];
                // This test also guards the end of the row: the last source pixel has share 1, and
                // at + 3 would lie past m_row.
                if (share < 1.0f) {
                    m_row[at + 3 + c] += (1.0f - share) * bgr[c];
                }
            }
        }
        const int32_t target = m_down.first[size_t(fromTop)];
        const float share = m_down.share[size_t(fromTop)];
        float* current = m_sum.data();
        float* next = current + m_row.size();
        for (size_t i = 0; i < m_row.size(); ++i) {
            current[i] += share * m_row[i];
            next[i] += (1.0f - share) * m_row[i];
        }
        // The last source row of a result row: it is complete.
        const bool last = fromTop + 1 == int32_t(m_down.first.size()) ||
                          m_down.first[size_t(fromTop) + 1] != target;
        if (last) {
            // Result row 0 is the top one and goes to the block's last row, m_toHeight - 1.
            uint8_t* out =
                m_image.m_info.pBits + int64_t{m_toHeight - 1 - target} * m_image.m_info.rowBytes;
            for (size_t i = 0; i < m_row.size(); ++i) {
                out[i] = Clip(current[i] * m_scale);
            }
            // What spilled past the boundary becomes the start of the next result row, so a source
            // row straddling two counts in both.
            std::copy(next, next + m_row.size(), current);
            std::fill(next, next + m_row.size(), 0.0f);
        }
    }

private:
    CRasterImage& m_image;
    // The sides stay declared before the members sized from them, because members are initialised
    // in order of declaration.
    int32_t m_toWidth;
    int32_t m_toHeight;
    Spread m_across;
    Spread m_down;
    std::vector<float> m_row;  // one source row spread across, pixels of the result
    std::vector<float> m_sum;  // the result row under way, then the next
    // Each axis adds up from / to weights per result pixel: 5 into 2 sums to 1 + 1 + 0.5 = 2.5, so
    // its factor is 2 / 5.
    float m_scale;
};

}  // namespace

PlanesStored StoreHeifPlanes(CRasterImage& image, const LoadOptions& options,
                             const heif_image* picture, int32_t width, int32_t height,
                             const DecodeSize& wanted, bool keepAlpha) {
    Source source;
    if (!TakeSource(picture, width, height, &source)) {
        return PlanesStored::kOtherLayout;
    }
    const bool picking = wanted.pickWidth >= 1 && wanted.pickWidth <= width &&
                         wanted.pickHeight >= 1 && wanted.pickHeight <= height;
    // Picking wins when both are asked for. One smaller side is enough to average, and the other
    // is capped at the picture's: 100 x 100 with 200 x 50 wanted becomes 100 x 50.
    const bool averaging = !picking && wanted.minWidth >= 1 && wanted.minHeight >= 1 &&
                           (wanted.minWidth < width || wanted.minHeight < height);
    int32_t keptWidth = width;
    int32_t keptHeight = height;
    if (picking) {
        keptWidth = wanted.pickWidth;
        keptHeight = wanted.pickHeight;
    } else if (averaging) {
        keptWidth = std::min(wanted.minWidth, width);
        keptHeight = std::min(wanted.minHeight, height);
    }
    if (image.CreateForFile(keptWidth, keptHeight, 24, CRasterImage::BlockFill::kPixelsUnset) ==
        nullptr) {
        return PlanesStored::kFailed;
    }
    if (keepAlpha && !MakePixelAlpha(image)) {
        image.ReleasePixels();
        return PlanesStored::kFailed;
    }
    const uint32_t background = AlphaBackground(options);
    try {
        // The source rows and columns read: every one when averaging, else
        // one per pixel of the block.
        const int32_t columnCount = averaging ? width : keptWidth;
        const int32_t rowCount = averaging ? height : keptHeight;
        std::vector<int32_t> columns(static_cast<size_t>(columnCount));
        for (int32_t x = 0; x < columnCount; ++x) {
            columns[size_t(x)] = picking ? StretchSource(x, keptWidth, width) : x;
        }
        // Sized for a full source row, which also holds the shorter rows of picking, as keptWidth
        // is at most width.
        std::vector<uint8_t> rgba(size_t(width) * 4);
        std::vector<uint8_t> bgr(averaging ? size_t(width) * 3 : 0);
        std::unique_ptr<AreaAverage> average;
        if (averaging) {
            average = std::make_unique<AreaAverage>(image, width, height);
        }
        for (int32_t fromTop = 0; fromTop < rowCount; ++fromTop) {
            const int32_t y = picking ? StretchSource(fromTop, keptHeight, height) : fromTop;
            for (int32_t x = 0; x < columnCount; ++x) {
                source.Pixel(columns[size_t(x)], y, rgba.data() + size_t(x) * 4);
            }
            // Compositing comes before averaging, so a transparent pixel counts as background and
            // its hidden colour does not tint its neighbours. This branch never writes m_alpha,
            // which is why keepAlpha must not meet averaging.
            if (averaging) {
                CompositeRgbaRow(rgba.data(), width, background, bgr.data());
                average->Add(fromTop, bgr.data());
            } else {
                // m_alpha shares the block's bottom-up row order but has no padding: its rows are
                // keptWidth bytes apart, the block's rowBytes.
                const int32_t blockRow = keptHeight - 1 - fromTop;
                uint8_t* bgr = image.m_info.pBits + int64_t{blockRow} * image.m_info.rowBytes;
                if (keepAlpha) {
                    SplitRgbaRow(rgba.data(), keptWidth, bgr,
                                 image.m_alpha.data() + size_t(blockRow) * size_t(keptWidth));
                } else {
                    CompositeRgbaRow(rgba.data(), keptWidth, background, bgr);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        image.SetErrorText("not enough memory to read the file");
        return PlanesStored::kFailed;
    }
    return PlanesStored::kStored;
}
