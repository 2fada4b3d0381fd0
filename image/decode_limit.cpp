#include "image/decode_limit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "image/raster_image.h"

namespace {

// Megapixels and megabytes alike count 1,048,576; a kilobyte 1,024 bytes.
constexpr uint64_t kMega = uint64_t{1} << 20;
constexpr uint64_t kKilo = uint64_t{1} << 10;

// A limit in units: whole numbers as they are, others with at most two
// decimals and no trailing zeros; a limit below 0.01 keeps two digits.
void FormatUnits(uint64_t count, uint64_t unit, char* text, size_t size) {
    if (count % unit == 0) {
        std::snprintf(text, size, "%llu", static_cast<unsigned long long>(count / unit));
        return;
    }
    const double units = static_cast<double>(count) / static_cast<double>(unit);
    if (units < 0.01) {
        std::snprintf(text, size, "%.2g", units);
        return;
    }
    // Cut, not rounded, so a limit never reads as a whole need above it.
    std::snprintf(text, size, "%.2f", std::floor(units * 100) / 100);
    char* end = text + std::strlen(text);
    while (end[-1] == '0') {
        *--end = '\0';
    }
    if (end[-1] == '.') {
        end[-1] = '\0';
    }
}

// Bytes in the largest of MB, KB and B that holds one whole unit: a need
// rounded up to whole units, so that it never reads as the limit; a limit
// as FormatUnits shows it.
void FormatBytes(uint64_t bytes, bool need, char* text, size_t size) {
    const uint64_t unit = bytes >= kMega ? kMega : bytes >= kKilo ? kKilo : 1;
    const char* name = unit == kMega ? "MB" : unit == kKilo ? "KB" : "B";
    char number[32];
    if (need) {
        const uint64_t units = bytes / unit + (bytes % unit != 0 ? 1 : 0);
        std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(units));
    } else {
        FormatUnits(bytes, unit, number, sizeof number);
    }
    std::snprintf(text, size, "%s %s", number, name);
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
    FormatUnits(limit, kMega, megapixels, sizeof megapixels);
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
    char needed[48];
    char allowed[48];
    FormatBytes(bytes, true, needed, sizeof needed);
    FormatBytes(limit, false, allowed, sizeof allowed);
    std::snprintf(image.m_info.errorText, sizeof image.m_info.errorText,
                  "needs %s, above the %s limit", needed, allowed);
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
