#include "image/decode_limit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "image/raster_image.h"

namespace {

// Megapixels and megabytes alike count 1,048,576.
constexpr uint64_t kMega = uint64_t{1} << 20;

// A limit in millions: whole numbers as they are, others with at most two
// decimals and no trailing zeros; a limit below 0.01 keeps two digits.
void FormatMillions(uint64_t count, char* text, size_t size) {
    if (count % kMega == 0) {
        std::snprintf(text, size, "%llu", static_cast<unsigned long long>(count / kMega));
        return;
    }
    const double millions = static_cast<double>(count) / kMega;
    if (millions < 0.01) {
        std::snprintf(text, size, "%.2g", millions);
        return;
    }
    // Cut, not rounded, so a limit never reads as a whole need above it.
    std::snprintf(text, size, "%.2f", std::floor(millions * 100) / 100);
    char* end = text + std::strlen(text);
    while (end[-1] == '0') {
        *--end = '\0';
    }
    if (end[-1] == '.') {
        end[-1] = '\0';
    }
}

}  // namespace

bool FitsDecodeLimit(CRasterImage& image, const LoadOptions& options, uint64_t width,
                     uint64_t height) {
    const uint64_t limit = options.maxPixels;
    // Sides come from 32-bit header fields, so the product fits in 64 bits;
    // the division keeps that true for any caller.
    if (limit == 0 || width == 0 || height <= limit / width) {
        return true;
    }
    char megapixels[32];
    FormatMillions(limit, megapixels, sizeof megapixels);
    std::snprintf(image.m_info.errorText, sizeof image.m_info.errorText,
                  "image is %llu\u00d7%llu, above the %s-megapixel limit",
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                  megapixels);
    return false;
}

bool FitsMemoryLimit(CRasterImage& image, const LoadOptions& options, uint64_t bytes) {
    const uint64_t limit = options.maxMemory;
    if (limit == 0 || bytes <= limit) {
        return true;
    }
    // Rounded up to whole megabytes, so a need never reads as the limit.
    const uint64_t needed = bytes / kMega + (bytes % kMega != 0 ? 1 : 0);
    char megabytes[32];
    FormatMillions(limit, megabytes, sizeof megabytes);
    std::snprintf(image.m_info.errorText, sizeof image.m_info.errorText,
                  "needs %llu MB, above the %s MB limit", static_cast<unsigned long long>(needed),
                  megabytes);
    return false;
}

uint64_t BytesOf(uint64_t count, uint64_t size) {
    return size != 0 && count > UINT64_MAX / size ? UINT64_MAX : count * size;
}

uint64_t BlockBytes(uint64_t width, uint64_t height, uint16_t bitCount) {
    const uint64_t depth = bitCount <= 1 ? 1 : bitCount <= 4 ? 4 : bitCount <= 8 ? 8 : 24;
    const uint64_t paletteBytes = depth <= 8 ? (uint64_t{1} << depth) * 4 : 0;
    // Sides come from 32-bit fields: the row stays far below 2^64.
    const uint64_t rowBytes = (std::min<uint64_t>(width, UINT32_MAX) * depth + 31) / 32 * 4;
    const uint64_t pixels = BytesOf(rowBytes, height);
    return pixels > UINT64_MAX - 40 - paletteBytes ? UINT64_MAX : pixels + 40 + paletteBytes;
}

uint64_t SumBytes(std::initializer_list<uint64_t> terms) {
    uint64_t bytes = 0;
    for (const uint64_t term : terms) {
        bytes = term > UINT64_MAX - bytes ? UINT64_MAX : bytes + term;
    }
    return bytes;
}
