// Size arithmetic for dimensions that come from files. Every helper works in
// 64 bits and fails (returns false) when the result leaves its type; nothing
// is clamped. Row stride and block size are computed here and nowhere else.
#pragma once

#include <cstdint>
#include <limits>

// Bytes per DIB row: ((bitCount * width + 31) / 32) * 4, padded to 4 bytes.
inline bool DibRowBytes(int64_t width, uint32_t bitCount, int32_t* rowBytes) {
    if (width <= 0 || bitCount == 0 || bitCount > 32) {
        return false;
    }
    // width < 2^31 and bitCount <= 32, so the product stays below 2^37.
    const int64_t bytes = ((static_cast<int64_t>(bitCount) * width + 31) / 32) * 4;
    if (bytes > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    *rowBytes = static_cast<int32_t>(bytes);
    return true;
}

// rowBytes * height as a 32-bit pixel size.
inline bool DibImageBytes(int32_t rowBytes, int64_t height, uint32_t* sizeImage) {
    if (rowBytes <= 0 || height <= 0) {
        return false;
    }
    const int64_t bytes = static_cast<int64_t>(rowBytes) * height;  // < 2^62
    if (bytes > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    *sizeImage = static_cast<uint32_t>(bytes);
    return true;
}

// header + palette + pixels as a 32-bit block size.
inline bool DibBlockBytes(uint32_t headerBytes, uint32_t paletteBytes, uint32_t sizeImage,
                          uint32_t* blockSize) {
    const uint64_t bytes = uint64_t{headerBytes} + paletteBytes + sizeImage;
    if (bytes > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    *blockSize = static_cast<uint32_t>(bytes);
    return true;
}

// a * b for counts read from files (entries times entry size, and the like).
inline bool CheckedMul(uint64_t a, uint64_t b, uint64_t* product) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) {
        return false;
    }
    *product = a * b;
    return true;
}
