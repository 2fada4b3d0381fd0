// A 24-bit picture as an 8-bit palette image, for formats that hold no more
// (GIF). A picture of at most 256 colours keeps them exactly, in the order
// they first appear from the top row; a richer one is quantised to 256
// colours by libimagequant with Floyd-Steinberg dithering.
#pragma once

#include "image/raster_image.h"

// Fills result with the reduced picture of a 24-bit source. False, with the
// reason in result's errorText, for another depth or when memory or the
// quantiser fails.
bool ReduceToPalette(const CRasterImage& source, CRasterImage* result);
