// Turning an image upright by its orientation value (1 to 8, as EXIF and
// TIFF define it: 2 mirrors left to right, 3 turns 180°, 4 mirrors top to
// bottom, 5 transposes, 6 turns 90° clockwise, 7 transverses, 8 turns 270°
// clockwise). Every depth is turned at its own depth, palette kept; pixel
// alpha (m_alpha) turns with the pixels.
#pragma once

#include "image/raster_image.h"

// Replaces the block by the upright picture (width and height exchanged for
// 5 to 8) and sets m_orientation to 1; a value outside 1 to 8 counts as 1.
// False, with the reason in errorText and the image unchanged, when the image
// is empty or borrows its block, or the new block cannot be made.
bool ApplyOrientation(CRasterImage& image);
