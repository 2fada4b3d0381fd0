// Colour conversion to sRGB through LittleCMS: the pixels (24-bit) or the
// palette (1, 4, 8 bits) of an image whose m_iccProfile describes RGB colours
// are converted from that profile to sRGB with the perceptual intent, and the
// profile is dropped, since an untagged result means sRGB. An image without
// a profile is taken as sRGB and left as it is. A profile that does not parse
// or is not for RGB images leaves the pixels alone, is dropped too, and adds
// a warning. The profile comes from a file and is never trusted. A decoder
// that meets CMYK pixels converts them through their own CMYK profile when
// asked, since the block holds no CMYK to convert later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/raster_image.h"

// False only when memory for the conversion runs out, with *reason set.
bool ConvertToSrgb(CRasterImage& image, std::vector<std::string>* warnings, std::string* reason);

// A conversion of CMYK pixels through their profile to sRGB. An opaque
// handle, so a decoder that recovers with longjmp can hold it as plain data.
struct CmykToSrgb;

// Null when the profile does not parse or is not for CMYK images; `inverted`
// for Adobe's inverted samples.
CmykToSrgb* OpenCmykToSrgb(const std::vector<uint8_t>& profile, bool inverted);
// `width` CMYK pixels into blue, green, red.
void ConvertCmykRow(const CmykToSrgb* conversion, const uint8_t* cmyk, uint8_t* bgr,
                    uint32_t width);
void CloseCmykToSrgb(CmykToSrgb* conversion);
