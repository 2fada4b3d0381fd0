// An image's rows as libraries and filters take them, whatever depth it is
// stored at: top-down red-green-blue rows, and the alpha of each pixel.
#pragma once

#include <cstdint>

#include "image/raster_image.h"

// Row `fromTop` of the image (any depth) as red, green, blue bytes.
void ReadRgbRow(const CRasterImage& image, int32_t fromTop, uint8_t* rgb);

// The alpha of each pixel of row `fromTop` (any depth): from m_alpha, 255
// when the image has none. m_alpha must fit the image (AlphaFits).
void ReadAlphaRow(const CRasterImage& image, int32_t fromTop, uint8_t* alpha);
