// Colour conversion to sRGB through LittleCMS: the pixels (24-bit) or the
// palette (1, 4, 8 bits) of an image whose m_iccProfile describes RGB colours
// are converted from that profile to sRGB with the perceptual intent, and the
// profile is dropped, since an untagged result means sRGB. An image without
// a profile is taken as sRGB and left as it is. A profile that does not parse
// or is not for RGB images leaves the pixels alone, is dropped too, and adds
// a warning. The profile comes from a file and is never trusted.
#pragma once

#include <string>
#include <vector>

#include "image/raster_image.h"

// False only when memory for the conversion runs out, with *reason set.
bool ConvertToSrgb(CRasterImage& image, std::vector<std::string>* warnings, std::string* reason);
