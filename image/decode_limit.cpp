#include "image/decode_limit.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "image/raster_image.h"

namespace {

std::atomic<uint64_t> g_decodeLimit{kDefaultDecodeLimit};

constexpr uint64_t kMegapixel = uint64_t{1} << 20;

// The limit in megapixels: whole numbers as they are, others with at most two
// decimals and no trailing zeros; a limit below 0.01 keeps two digits.
void FormatMegapixels(uint64_t pixels, char* text, size_t size) {
    if (pixels % kMegapixel == 0) {
        std::snprintf(text, size, "%llu", static_cast<unsigned long long>(pixels / kMegapixel));
        return;
    }
    const double megapixels = static_cast<double>(pixels) / kMegapixel;
    if (megapixels < 0.01) {
        std::snprintf(text, size, "%.2g", megapixels);
        return;
    }
    std::snprintf(text, size, "%.2f", megapixels);
    char* end = text + std::strlen(text);
    while (end[-1] == '0') {
        *--end = '\0';
    }
    if (end[-1] == '.') {
        end[-1] = '\0';
    }
}

}  // namespace

void SetDecodeLimit(uint64_t maxPixels) {
    g_decodeLimit.store(maxPixels, std::memory_order_relaxed);
}

uint64_t GetDecodeLimit() {
    return g_decodeLimit.load(std::memory_order_relaxed);
}

bool FitsDecodeLimit(CRasterImage& image, uint64_t width, uint64_t height) {
    const uint64_t limit = GetDecodeLimit();
    // Sides come from 32-bit header fields, so the product fits in 64 bits;
    // the division keeps that true for any caller.
    if (limit == 0 || width == 0 || height <= limit / width) {
        return true;
    }
    char megapixels[32];
    FormatMegapixels(limit, megapixels, sizeof megapixels);
    std::snprintf(image.m_info.errorText, sizeof image.m_info.errorText,
                  "image is %llu\u00d7%llu, above the %s-megapixel limit",
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                  megapixels);
    return false;
}
