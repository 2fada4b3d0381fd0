// The largest picture a decoder will lay out, in pixels, process-wide. Every
// decoder asks FitsDecodeLimit with the size its header claims before it
// allocates anything, so a tiny file cannot make it reserve gigabytes.
// 0 means no limit beyond the block-size rule of Create.
#pragma once

#include <cstdint>

class CRasterImage;

// 256 megapixels (a megapixel is 1,048,576 pixels): a 16384 x 16384 picture.
constexpr uint64_t kDefaultDecodeLimit = uint64_t{256} << 20;

void SetDecodeLimit(uint64_t maxPixels);
uint64_t GetDecodeLimit();

// True when width x height is within the limit. Otherwise sets the image's
// errorText to "image is W×H, above the N-megapixel limit" and returns false.
bool FitsDecodeLimit(CRasterImage& image, uint64_t width, uint64_t height);
