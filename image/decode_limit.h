// The decode limits of LoadOptions. Every decoder asks FitsDecodeLimit with
// the size its header claims, and FitsMemoryLimit with the bytes that size
// makes it hold, before it allocates anything, so a tiny file cannot make it
// reserve gigabytes.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "image/load_options.h"

class CRasterImage;

// True when width x height is within maxPixels. Otherwise sets the image's
// errorText to "image is W×H, above the N-megapixel limit" and returns false.
bool FitsDecodeLimit(CRasterImage& image, const LoadOptions& options, uint64_t width,
                     uint64_t height);

// True when a decode that holds `bytes` is within maxMemory. Otherwise sets
// errorText to "needs N MB, above the M MB limit" (a megabyte is 1,048,576
// bytes; N rounded up, M as the pixel limit shows its megapixels; each in
// KB or B when below one MB, or one KB) and returns false.
bool FitsMemoryLimit(CRasterImage& image, const LoadOptions& options, uint64_t bytes);

// The bytes of a DIB block of width x height pixels at the depth Create
// holds for bitCount, saturating as BytesOf does.
uint64_t BlockBytes(uint64_t width, uint64_t height, uint16_t bitCount);

// count x size in bytes, or UINT64_MAX when the product does not fit: always
// above any limit.
uint64_t BytesOf(uint64_t count, uint64_t size);

// The sum of byte counts, saturating at UINT64_MAX as BytesOf does.
uint64_t SumBytes(std::initializer_list<uint64_t> terms);
