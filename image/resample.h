// Smooth resampling for fitted images, through libswscale's Lanczos filter
// (3 lobes), with full chroma so each colour channel is filtered on its own.
// The scaler reads the image's rows and writes the target's in place; a
// palette image is first expanded to 24 bits. Safe to call from several
// threads at once: every call has its own scaler.
#pragma once

#include <cstdint>

#include "image/raster_image.h"

// Resamples the whole of `image` (any depth it holds) to width x height and
// writes it as blue-green-red rows, bottom row first, rowBytes apart, the
// first at `bits`. When the image holds alpha and `alpha` is given, the
// colours are filtered premultiplied by their alpha, so that transparent
// pixels lend no colour to their neighbours, and the alpha goes to `alpha`
// in rows of the same order, alphaStride bytes apart; a pixel that comes
// out fully transparent is black. False when the image is empty, a side is
// below 1, the image's alpha does not fit it, the library refuses the sizes
// or memory runs out; the target may then be partly written.
bool ResampleInto(CRasterImage& image, uint8_t* bits, int64_t rowBytes, int32_t width,
                  int32_t height, uint8_t* alpha = nullptr, int64_t alphaStride = 0);
