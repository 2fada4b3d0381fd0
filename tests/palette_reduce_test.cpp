// 24-bit pictures reduced to a palette for GIF: exact up to 256 colours,
// quantised with dithering beyond.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "image/palette_reduce.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::RgbTopDown;

// A 24-bit picture whose pixel (x, y), y from the top, is colour(x, y) as
// 0x00RRGGBB.
template <class Colour>
void Paint(CRasterImage& image, int32_t width, int32_t height, Colour colour) {
    ASSERT_NE(image.Create(width, height, 24), nullptr);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.m_info.pBits + int64_t{height - 1 - y} * image.m_info.rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            row[3 * x] = uint8_t(c);
            row[3 * x + 1] = uint8_t(c >> 8);
            row[3 * x + 2] = uint8_t(c >> 16);
        }
    }
}

// 256 colours, the most a palette holds, are kept exactly, in the order they
// first appear from the top row.
TEST(PaletteReduce, KeepsUpTo256ColoursExactly) {
    CRasterImage source;
    Paint(source, 16, 16,
          [](int32_t x, int32_t y) { return uint32_t((15 - y) * 16 + x) * 0x010101u; });
    CRasterImage reduced;
    ASSERT_TRUE(ReduceToPalette(source, &reduced)) << reduced.m_info.errorText;
    EXPECT_EQ(reduced.m_header.biBitCount, 8);
    EXPECT_EQ(RgbTopDown(reduced), RgbTopDown(source));
    EXPECT_EQ(reduced.GetPalette()[0].rgbRed, 240);  // the top-left pixel's colour
    EXPECT_EQ(reduced.m_info.pBits[reduced.m_info.rowBytes * 15], 0);
}

// A smooth gradient of 4,096 colours: every pixel stays close, and the
// dithering keeps the picture's average colour.
TEST(PaletteReduce, QuantisesRicherPicturesWithDithering) {
    CRasterImage source;
    Paint(source, 64, 64, [](int32_t x, int32_t y) {
        return uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x + y) * 2);
    });
    CRasterImage reduced;
    ASSERT_TRUE(ReduceToPalette(source, &reduced)) << reduced.m_info.errorText;
    EXPECT_EQ(reduced.m_header.biBitCount, 8);
    const std::vector<uint8_t> before = RgbTopDown(source);
    const std::vector<uint8_t> after = RgbTopDown(reduced);
    ASSERT_EQ(after.size(), before.size());
    double sum[3] = {};
    int worst = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const int difference = int(after[i]) - int(before[i]);
        worst = std::max(worst, std::abs(difference));
        sum[i % 3] += difference;
    }
    EXPECT_LE(worst, 48);
    for (double channel : sum) {
        EXPECT_LT(std::fabs(channel / (64 * 64)), 1.5);
    }
    std::set<std::vector<uint8_t>> used;
    for (size_t i = 0; i < after.size(); i += 3) {
        used.insert({after[i], after[i + 1], after[i + 2]});
    }
    EXPECT_GT(used.size(), 64u) << "a palette of a few colours is no reduction";
}

TEST(PaletteReduce, TakesOnlyTrueColour) {
    CRasterImage source;
    testing_support::FillPattern(source, 4, 4, 8);
    CRasterImage reduced;
    EXPECT_FALSE(ReduceToPalette(source, &reduced));
    EXPECT_STREQ(reduced.m_info.errorText, "only a 24-bit image is reduced to a palette");
    EXPECT_FALSE(ReduceToPalette(CRasterImage(), &reduced));
}

}  // namespace
