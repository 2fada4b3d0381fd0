// TIFF files written through libtiff itself, page by page, for tests that
// need a layout, tag or compression the codec under test would not write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

namespace testing_support {

// One page of a fixture file; data holds the rows top first, each
// (width * samples * bits + 7) / 8 bytes long.
struct TiffPage {
    uint32_t width = 4;
    uint32_t height = 3;
    uint16_t samples = 1;
    uint16_t bits = 8;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t rowsPerStrip = 0;  // 0: one strip for the whole page
    uint32_t tileSide = 0;      // non-zero: tiled, tile t filled with bytes t * 37
    uint16_t extraSamples = 0;  // trailing unassociated alpha samples
    bool ycbcr = false;         // YCbCr without subsampling
    uint16_t orientation = 0;   // non-zero: written as the Orientation tag
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::vector<uint16_t> colorMap;  // red, green, blue arrays back to back
    std::vector<uint8_t> iccProfile;
    std::vector<uint8_t> data;

    uint32_t RowBytes() const { return (width * samples * bits + 7) / 8; }
};

// Writes the pages in order; fails the test when libtiff refuses one.
void WriteTiff(const std::string& path, const std::vector<TiffPage>& pages);

}  // namespace testing_support
