// Output sharpening: an unsharp mask on a picture in its own pixel scale,
// out = in + amount × (in − blurred), rounded and clamped to 0-255 per colour
// channel. The blur is a Gaussian of sigma 0.75 pixel, cut at 3 pixels
// either side and applied across then down, with the edge pixels repeated:
// just over a pixel wide, so it lifts the one-pixel detail a downscale
// softens without the wide halos of a larger radius. Alpha is never changed;
// with alpha the colours are blurred premultiplied by it, so transparent
// pixels lend no colour to their neighbours, and a fully transparent pixel
// keeps its colour. Arithmetic in float, in one fixed order: the same bytes
// on every thread. Safe to call from several threads at once.
#pragma once

#include <cstdint>

#include "image/raster_image.h"

constexpr double kSharpenSigma = 0.75;
constexpr int32_t kSharpenRadius = 3;

// Sharpens width x height blue-green-red pixels in place by amountPercent
// (100: amount 1), rows rowBytes apart from the first at `bits`, in either
// order. With `alpha`, one byte per pixel in rows of the same order,
// alphaStride bytes apart. Nothing happens for an amount or a side below 1.
// Throws std::bad_alloc when memory for its few rows runs out.
void SharpenPixels(uint8_t* bits, int64_t rowBytes, int32_t width, int32_t height,
                   int32_t amountPercent, const uint8_t* alpha = nullptr, int64_t alphaStride = 0);

// The whole of a 24-bit image, with its pixel alpha when it holds it. False,
// with the image unchanged, for another depth, an empty image or alpha that
// does not fit it.
bool SharpenImage(CRasterImage& image, int32_t amountPercent);
