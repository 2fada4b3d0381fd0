// Metadata that a result may keep from its source. An EXIF block is the
// payload of a JPEG APP1 segment ("Exif\0\0", then the TIFF structure) and is
// parsed by libexif only; an ICC profile is kept as opaque bytes whose size
// and colour space are checked. Both come from files and are never trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/raster_image.h"

// One APP1 segment's payload.
constexpr size_t kMaxExifBytes = 65533;
// 255 APP2 segments of profile data hold a little less than this.
constexpr size_t kMaxIccProfileBytes = size_t{1} << 24;

// Whether a JPEG APP1 payload is an EXIF block.
bool IsExifBlock(const uint8_t* data, size_t size);

// The orientation (1 to 8) in the EXIF block's first IFD; 1 when the block
// does not parse or holds no valid value.
uint16_t ExifOrientation(const uint8_t* data, size_t size);

// "YYYY-MM-DD" of the EXIF DateTimeOriginal; empty when the block does not
// parse or holds no well-formed date.
std::string ExifDateTaken(const uint8_t* data, size_t size);

// The EXIF block for a result of width × height pixels: the orientation (when
// present) set to `orientation`, the pixel dimensions (when present) set to
// the size, the thumbnail and its IFD dropped, and with dropGps the GPS IFD
// too. False when the block does not parse or the result does not fit in one
// APP1 segment.
bool RewriteExif(const std::vector<uint8_t>& exif, int32_t width, int32_t height,
                 uint16_t orientation, bool dropGps, std::vector<uint8_t>* out);

// Gives `result` (the source itself, or the image fitted from it) what of the
// source's metadata a file in `format` keeps (its row in format_table.h): the
// ICC profile of an RGB colour space, the EXIF block rewritten by RewriteExif
// (without its GPS IFD with dropGps). The rest is cleared; a block that
// cannot be kept adds a warning.
void CarryMetadata(const CRasterImage& source, CRasterImage& result, ImageFormat format,
                   bool dropGps, std::vector<std::string>* warnings);
