// JPEG files made and read back in tests through libjpeg itself, as
// references independent of the codec under test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace testing_support {

struct Decoded {
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> samples;  // top row first, as the library gives them
    const uint8_t* At(int x, int y) const { return &samples[(size_t(y) * width + x) * components]; }
};

// Encodes `samples` (top row first) with the library's defaults, stored in
// `stored` colour space, with or without the Adobe marker, and with the ICC
// profile when one is given.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& samples, int width, int height,
                                int components, J_COLOR_SPACE input, J_COLOR_SPACE stored,
                                bool adobe = false, int quality = 95,
                                const std::vector<uint8_t>& profile = {});

// Reference decode with the library's default settings.
Decoded DecodeJpeg(const std::vector<uint8_t>& bytes);

}  // namespace testing_support
