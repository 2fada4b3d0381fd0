// EXIF blocks made through libexif, and JPEG files that carry them, as a
// camera would write a photo's date.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

// An EXIF block (with its "Exif\0\0" prefix) whose DateTimeOriginal holds
// `text` as stored, e.g. "2021:07:04 10:00:00".
std::vector<uint8_t> ExifWithDate(const char* text);

// A small JPEG whose APP1 segment is that block.
std::vector<uint8_t> JpegWithExifDate(const char* text);

}  // namespace testing_support
