// Palette indices packed into rows of 1, 2, 4 or 8 bits per pixel, the
// leftmost pixel in the high bits of a byte, as DIB and PNG rows hold them.
#pragma once

#include <cstdint>

// The index at column x.
inline uint8_t GetPackedIndex(const uint8_t* row, uint32_t x, uint16_t bitCount) {
    const uint64_t bit = uint64_t{x} * bitCount;
    const unsigned shift = 8 - bitCount - static_cast<unsigned>(bit & 7);
    return static_cast<uint8_t>((row[bit >> 3] >> shift) & ((1u << bitCount) - 1));
}

// Adds the index at column x to a row that starts cleared.
inline void AddPackedIndex(uint8_t* row, uint32_t x, uint16_t bitCount, uint8_t index) {
    const uint64_t bit = uint64_t{x} * bitCount;
    const unsigned shift = 8 - bitCount - static_cast<unsigned>(bit & 7);
    row[bit >> 3] |= static_cast<uint8_t>((index & ((1u << bitCount) - 1)) << shift);
}
