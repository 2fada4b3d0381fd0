// BMP files built byte by byte, for decoder tests that need a file the encoder
// would never write (other header forms, odd offsets, compression, truncation).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace testing_support {

struct BmpFixture {
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    uint32_t headerSize = 40;  // 12 writes the core form; above 40 pads with zeros
    bool fileHeader = true;
    std::optional<uint32_t> offBits;  // default: right after header and palette
    std::vector<uint32_t> masks;      // bit fields: inside a longer header, else after it
    std::vector<uint8_t> palette;     // as stored in the file
    std::vector<uint8_t> pixels;      // as stored in the file
};

std::vector<uint8_t> BmpBytes(const BmpFixture& fixture);

// A palette of `count` distinct entries in the file's entry size (4, or 3 for
// the core form): blue = i, green = 255 - i, red = i * 3.
std::vector<uint8_t> DistinctPalette(uint32_t count, uint32_t entrySize);

}  // namespace testing_support
