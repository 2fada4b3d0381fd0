// Small Bayer DNG files made in code: one uncompressed strip of 16-bit
// photosites under an RGGB colour filter array, with the tags a raw
// developer needs (the CFA pattern, an identity ColorMatrix1, a neutral
// AsShotNeutral, black and white levels) and an orientation, a date, a
// camera and a position. Written by hand rather than through libtiff so that the header can
// claim a size its data does not hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct DngFixture {
    int32_t width = 32;
    int32_t height = 24;
    // The size the header claims; 0 for the data's own.
    uint32_t claimedWidth = 0;
    uint32_t claimedHeight = 0;
    uint16_t orientation = 1;
    std::string make = "Imgconv";
    std::string model = "Test Back";
    std::string dateTime = "2021:06:05 10:20:30";
    // A GPS directory: 48° 51' 30" N, 2° 17' 40" E, 35 m above sea level.
    bool gps = false;
    // The photosite at (x, y) of the stored picture, top row first; mid grey
    // when empty.
    std::function<uint16_t(int32_t x, int32_t y)> sample;
};

std::vector<uint8_t> DngBytes(const DngFixture& fixture);

}  // namespace testing_support
