#include "convert/fit_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "image/dib_surface.h"
#include "image/resample.h"
#include "image/sharpen.h"

namespace {

// Whether the picture's place (x, y from the top left) lies whole on the
// canvas: then drawing the picture paints every pixel of it.
bool LiesInside(const CDibSurface& surface, int32_t x, int32_t y, FittedSize picture) {
    return x >= 0 && y >= 0 && picture.width >= 1 && picture.height >= 1 &&
           int64_t{x} + picture.width <= surface.GetWidth() &&
           int64_t{y} + picture.height <= surface.GetHeight();
}

// Paints the fill colour everywhere but the picture's place when that lies
// inside the canvas: the picture covers it next.
void PaintFill(const CDibSurface& surface, COLORREF color, int32_t x, int32_t y,
               FittedSize picture) {
    const uint8_t pixel[3] = {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
    const int32_t width = surface.GetWidth();
    const int32_t height = surface.GetHeight();
    std::vector<uint8_t> colorRow(size_t(width) * 3);
    for (int32_t column = 0; column < width; ++column) {
        std::memcpy(&colorRow[size_t(column) * 3], pixel, 3);
    }
    const bool inside = LiesInside(surface, x, y, picture);
    const int64_t rowBytes = surface.GetRowBytes();
    for (int32_t fromTop = 0; fromTop < height; ++fromTop) {
        uint8_t* row = surface.GetBits() + int64_t{height - 1 - fromTop} * rowBytes;
        if (inside && fromTop >= y && fromTop < y + picture.height) {
            const auto right = size_t(x) + size_t(picture.width);
            std::memcpy(row, colorRow.data(), size_t(x) * 3);
            std::memcpy(row + right * 3, colorRow.data(), (size_t(width) - right) * 3);
        } else {
            std::memcpy(row, colorRow.data(), colorRow.size());
        }
    }
}

// With the smooth filter the fitted picture is resampled straight into its
// place on the canvas; otherwise, or where a side is empty, the platform's
// nearest-pixel stretch draws it (and paints nothing for an empty side).
// The picture's alpha, when it has one, goes to the same place of
// canvasAlpha (empty when the picture is opaque). False when resampling
// fails.
bool PaintPicture(CRasterImage& image, const CDibSurface& surface, int32_t x, int32_t y,
                  FittedSize picture, bool smooth, std::vector<uint8_t>& canvasAlpha) {
    const bool inside = LiesInside(surface, x, y, picture);
    if (!smooth || !inside) {
        return StretchInto(image, surface, x, y, picture.width, picture.height,
                           canvasAlpha.empty() ? nullptr : canvasAlpha.data()) ||
               !inside;
    }
    // y counts from the top; the surface's rows go bottom row first.
    const int64_t bottomRow = int64_t{surface.GetHeight()} - y - picture.height;
    uint8_t* first = surface.GetBits() + bottomRow * surface.GetRowBytes() + int64_t{x} * 3;
    uint8_t* alpha =
        canvasAlpha.empty() ? nullptr : canvasAlpha.data() + bottomRow * surface.GetWidth() + x;
    return ResampleInto(image, first, surface.GetRowBytes(), picture.width, picture.height, alpha,
                        surface.GetWidth());
}

// Sharpens the part of the picture's place that lies on the canvas, so the
// fill around it stays the fill colour and lends the picture no edge.
void SharpenPicture(const CDibSurface& surface, int32_t x, int32_t y, FittedSize picture,
                    int32_t amount, const std::vector<uint8_t>& canvasAlpha) {
    const int32_t left = std::max(x, 0);
    const int32_t top = std::max(y, 0);
    const auto right = int32_t(std::min<int64_t>(int64_t{x} + picture.width, surface.GetWidth()));
    const auto bottom =
        int32_t(std::min<int64_t>(int64_t{y} + picture.height, surface.GetHeight()));
    if (right <= left || bottom <= top) {
        return;
    }
    // y counts from the top; the surface's rows go bottom row first.
    const int64_t bottomRow = int64_t{surface.GetHeight()} - bottom;
    uint8_t* first = surface.GetBits() + bottomRow * surface.GetRowBytes() + int64_t{left} * 3;
    const uint8_t* alpha =
        canvasAlpha.empty() ? nullptr : canvasAlpha.data() + bottomRow * surface.GetWidth() + left;
    SharpenPixels(first, surface.GetRowBytes(), right - left, bottom - top, amount, alpha,
                  surface.GetWidth());
}

// `other` scaled by target / from, rounded to the nearest whole pixel (a
// half up) and at least 1. Exact: the product stays below 2^63.
uint64_t ScaleRounded(int32_t other, int32_t target, int32_t from) {
    const uint64_t scaled =
        (2 * uint64_t(other) * uint64_t(target) + uint64_t(from)) / (2 * uint64_t(from));
    return std::max<uint64_t>(scaled, 1);
}

// The exact fit: the sides the rounded-down fit would fit, with one scale
// for both, chosen in whole numbers; the side that decides the scale is
// exactly its target and the other is rounded to the nearest pixel.
bool FitExactly(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
                const ConvertExtras& extras, FittedSize* fitted) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    const bool withinBox =
        (extras.anyWidth || width <= maxWidth) && (extras.anyHeight || height <= maxHeight);
    uint64_t w = uint64_t(width);
    uint64_t h = uint64_t(height);
    if (!(extras.shrinkOnly && withinBox) && !(extras.anyWidth && extras.anyHeight)) {
        // Without a free side the width decides unless the picture, that
        // wide, would be taller than the box.
        const bool byWidth =
            extras.anyHeight ||
            (!extras.anyWidth && int64_t{height} * maxWidth <= int64_t{maxHeight} * width);
        if (byWidth) {
            w = uint64_t(maxWidth);
            h = ScaleRounded(height, maxWidth, width);
        } else {
            h = uint64_t(maxHeight);
            w = ScaleRounded(width, maxHeight, height);
        }
    }
    constexpr auto kHighest = uint64_t(std::numeric_limits<int32_t>::max());
    if (w > kHighest || h > kHighest) {
        return false;
    }
    *fitted = FittedSize{int32_t(w), int32_t(h)};
    return true;
}

}  // namespace

bool FitToSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
               FittedSize* fitted) {
    return FitToSize(width, height, maxWidth, maxHeight, ConvertExtras{}, fitted);
}

bool FitToSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
               const ConvertExtras& extras, FittedSize* fitted) {
    if (extras.exactFit) {
        return FitExactly(width, height, maxWidth, maxHeight, extras, fitted);
    }
    // Kept in double between the steps: every value is a floored integer, so
    // it is exact, and an intermediate side too large for 32 bits is caught
    // here instead of being converted.
    double w = width;
    double h = height;
    const auto scale = [&w, &h](double side, int32_t target) {
        const double factor = 1.0 / (side / target);
        const double fittedWidth = std::floor(w * factor);
        h = std::floor(h * factor);
        w = fittedWidth;
    };
    const bool withinBox =
        (extras.anyWidth || width <= maxWidth) && (extras.anyHeight || height <= maxHeight);
    if (!(extras.shrinkOnly && withinBox)) {
        if (!extras.anyWidth && width != maxWidth) {
            scale(w, maxWidth);
        }
        // With the width free the height is fitted both ways; otherwise the
        // height only ever shrinks.
        if (!extras.anyHeight && (extras.anyWidth ? h != maxHeight : h > maxHeight)) {
            scale(h, maxHeight);
        }
    }
    constexpr double kLowest = std::numeric_limits<int32_t>::min();
    constexpr double kHighest = std::numeric_limits<int32_t>::max();
    if (!(w >= kLowest && w <= kHighest && h >= kLowest && h <= kHighest)) {
        return false;
    }
    *fitted = FittedSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
    return true;
}

std::unique_ptr<CRasterImage> FitImage(CRasterImage& image, FittedSize source,
                                       const ConvertSettings& settings) {
    const ConvertExtras& extras = settings.extras;
    FittedSize fitted{};
    if (!image.IsValid() ||
        !FitToSize(source.width, source.height, settings.width, settings.height, extras, &fitted)) {
        return nullptr;
    }
    const bool fill = settings.options.fillFreeArea;
    // A free side of a filled canvas is as long as the picture's.
    const int32_t canvasWidth = fill && !extras.anyWidth ? settings.width : fitted.width;
    const int32_t canvasHeight = fill && !extras.anyHeight ? settings.height : fitted.height;
    CDibSurface surface(canvasWidth, canvasHeight);
    // A picture with alpha keeps it: the fill is opaque, a canvas without
    // fill transparent until the picture covers it.
    std::vector<uint8_t> canvasAlpha;
    if (surface.IsCreated()) {
        if (image.HasAlpha()) {
            if (!image.AlphaFits()) {
                return nullptr;
            }
            canvasAlpha.assign(size_t(canvasWidth) * size_t(canvasHeight), fill ? 255 : 0);
        }
        int32_t x = 0;
        int32_t y = 0;
        if (fill) {
            x = (canvasWidth - fitted.width) / 2;
            y = (canvasHeight - fitted.height) / 2;
            PaintFill(surface, settings.fillColor, x, y, fitted);
        }
        if (!PaintPicture(image, surface, x, y, fitted, extras.smoothFilter, canvasAlpha)) {
            return nullptr;
        }
        SharpenPicture(surface, x, y, fitted, extras.sharpen, canvasAlpha);
    }
    auto result = std::make_unique<CRasterImage>(surface.GetBitmap());
    if (result->IsValid()) {
        result->m_alpha = std::move(canvasAlpha);
    }
    return result;
}
