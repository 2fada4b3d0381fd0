// Fitting a picture into a job's size: the fitted size in double precision,
// and the fitted image itself, drawn onto a new 24-bit surface (centred on
// the fill colour when asked) with the nearest-pixel stretch or, with the
// smooth filter, resampled; then, when asked, the picture sharpened, not its
// fill.
#pragma once

#include <cstdint>
#include <memory>

#include "convert/settings.h"
#include "image/raster_image.h"

struct FittedSize {
    int32_t width;
    int32_t height;
};

// Fits width x height into maxWidth x maxHeight in double precision: the width
// first (growing or shrinking), then the height, shrinking only. False when a
// fitted side does not fit in 32 bits.
bool FitToSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
               FittedSize* fitted);
// The same fit with the command line's choices; with every choice off it is
// the fit above. anyWidth (anyHeight) leaves that side free: only the other
// is fitted, growing or shrinking, and the free one follows proportionally.
// shrinkOnly keeps the size of an image that already lies within the box
// (its fixed sides). exactFit fits the same sides with one scale in whole
// numbers: the side that decides it is exactly its target, the other rounded
// to the nearest pixel (at least 1), where the fit above floors each step
// and may leave a side a pixel short.
bool FitToSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
               const ConvertExtras& extras, FittedSize* fitted);

// The image fitted into the settings' size, as a new 24-bit image; null or
// not valid when the source is not valid or the surface cannot be made. The
// alpha of an image that holds it comes along as pixel alpha; the fill is
// opaque, and a canvas without fill transparent where no picture lies.
// `source` is the size the fit starts from: the file's, which a decoder that
// shrank the picture while loading no longer shows in the image.
std::unique_ptr<CRasterImage> FitImage(CRasterImage& image, FittedSize source,
                                       const ConvertSettings& settings);
