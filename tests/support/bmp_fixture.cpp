/*
 * Builds the info header in its own buffer before anything else, since its finished size and the
 * palette's give the pixel offset that the file header in front has to state.
 */
#include "tests/support/bmp_fixture.h"

#include <algorithm>

#include "tests/support/test_support.h"

namespace testing_support {

std::vector<uint8_t> BmpBytes(const BmpFixture& f) {
    std::vector<uint8_t> info;
    PutLe(info, f.headerSize, 4);
    if (f.headerSize == 12) {
        // The core form has 16-bit sizes, so a larger one wraps: a width of 65537 is stored as 1.
        PutLe(info, uint16_t(f.width), 2);
        PutLe(info, uint16_t(f.height), 2);
        PutLe(info, 1, 2);
        PutLe(info, f.bitCount, 2);
    } else {
        PutLe(info, uint32_t(f.width), 4);
        PutLe(info, uint32_t(f.height), 4);
        PutLe(info, 1, 2);
        PutLe(info, f.bitCount, 2);
        PutLe(info, f.compression, 4);
        PutLe(info, f.pixels.size(), 4);
        PutLe(info, 2835, 4);  // resolution the decoder must drop
        PutLe(info, 2835, 4);
        PutLe(info, f.clrUsed, 4);
        PutLe(info, 0, 4);
        info.resize(f.headerSize < 40 ? 40 : f.headerSize, 0);
        std::vector<uint8_t> masks;
        for (uint32_t mask : f.masks) {
            PutLe(masks, mask, 4);
        }
        // Copying overwrites padding and never grows the header, so three masks need a headerSize
        // of at least 52. Appended masks do grow it and so move dataStart.
        if (f.headerSize > 40) {
            std::copy(masks.begin(), masks.end(), info.begin() + 40);
        } else {
            info.insert(info.end(), masks.begin(), masks.end());
        }
    }

    std::vector<uint8_t> out;
    const uint32_t dataStart = (f.fileHeader ? 14 : 0) + uint32_t(info.size() + f.palette.size());
    if (f.fileHeader) {
        out.push_back('B');
        out.push_back('M');
        PutLe(out, dataStart + f.pixels.size(), 4);
        PutLe(out, 0, 4);
        PutLe(out, f.offBits.value_or(dataStart), 4);
    }
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), f.palette.begin(), f.palette.end());
    // With dataStart 54, an offBits of 70 adds 16 filler bytes; one below the current end changes
    // only the stated offset.
    if (f.offBits && *f.offBits > out.size()) {
        out.resize(*f.offBits, 0xEE);  // filler the decoder must skip
    }
    out.insert(out.end(), f.pixels.begin(), f.pixels.end());
    return out;
}

std::vector<uint8_t> DistinctPalette(uint32_t count, uint32_t entrySize) {
    std::vector<uint8_t> palette;
    for (uint32_t i = 0; i < count; ++i) {
        palette.push_back(uint8_t(i));
        palette.push_back(uint8_t(255 - i));
        // Wraps past 255 (entry 100 gives 300 - 256 = 44); blue alone keeps up to 256 entries
        // distinct.
        palette.push_back(uint8_t(i * 3));
        if (entrySize == 4) {
            palette.push_back(0);
        }
    }
    return palette;
}

}  // namespace testing_support
