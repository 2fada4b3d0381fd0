// PNG files written and read back in tests through libpng itself, as
// references independent of the codec under test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <png.h>

#include "tests/support/test_support.h"

namespace testing_support {

// A PNG to write: rows in the file's own layout, top row first.
struct PngFile {
    png_uint_32 width = 13, height = 9;  // odd sizes leave every Adam7 pass partial
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_GRAY;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;        // tRNS of a palette file
    std::optional<png_color_16> transparent;  // tRNS of a grey or RGB file
    // Colour-space chunks: any of "gAMA", "sRGB", "cHRM".
    std::vector<std::string> colourChunks;
    std::vector<std::vector<uint8_t>> rows;

    // Fills the rows from sample(x, y, channel), packing depths below 8 and
    // writing 16-bit samples high byte first.
    template <class Sample>
    void Fill(int channels, Sample sample) {
        const size_t bits = size_t(width) * channels * bitDepth;
        rows.assign(height, std::vector<uint8_t>((bits + 7) / 8));
        for (png_uint_32 y = 0; y < height; ++y) {
            for (png_uint_32 x = 0; x < width; ++x) {
                for (int c = 0; c < channels; ++c) {
                    const unsigned v = sample(x, y, c);
                    const size_t at = (size_t(x) * channels + c) * bitDepth;
                    if (bitDepth == 16) {
                        rows[y][at / 8] = uint8_t(v >> 8);
                        rows[y][at / 8 + 1] = uint8_t(v);
                    } else {
                        rows[y][at / 8] |= uint8_t(v << (8 - bitDepth - at % 8));
                    }
                }
            }
        }
    }

    // Fails the test when the file cannot be created.
    void Write(const std::string& path) const;
};

// A PNG as libpng reads it: its colour type, whether it has tRNS, and every
// pixel as 8-bit red, green, blue, alpha, rows from the top.
struct PngPicture {
    int colorType = -1;
    bool hasTrns = false;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Rgba> pixels;

    bool HasAlpha() const { return (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTrns; }
    Rgba At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Fails the test when the file does not read.
PngPicture ReadPng(const std::string& path);

}  // namespace testing_support
