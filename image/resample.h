// Fitting a picture into its place on a 24-bit surface, alpha and all: the
// nearest-pixel stretch, which paints through Draw and places the alpha by
// the same pixels, or smooth resampling through libswscale's Lanczos filter
// (3 lobes), with full chroma so each colour channel is filtered on its own.
// The scaler reads the image's rows and writes the target's in place; a
// palette image is first expanded to 24 bits. Safe to call from several
// threads at once: every call has its own scaler. libswscale's warnings go
// to the image's m_warnings, never to standard error.
#pragma once

#include <cstdint>

#include "image/dib_surface.h"
#include "image/raster_image.h"

// Draws the whole of `image` stretched to width x height by the nearest
// pixel (StretchSource) at x, y (from the top left) of the surface; only the
// part on the surface is painted. With `alpha`, the image's alpha goes pixel
// for pixel with the colours into `alpha`: rows bottom first, a byte per
// pixel of the surface (m_alpha must fit the image). False when Draw paints
// nothing (an empty side, or the place off the surface); alpha is then
// left alone.
bool StretchInto(CRasterImage& image, const CDibSurface& surface, int32_t x, int32_t y,
                 int32_t width, int32_t height, uint8_t* alpha = nullptr);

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
