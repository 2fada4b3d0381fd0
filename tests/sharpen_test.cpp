// Output sharpening: the unsharp mask against ImageMagick's, alpha, and the
// fitted picture sharpened without its fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "convert/fit_image.h"
#include "image/sharpen.h"
#include "tests/support/convert_support.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

uint8_t* PixelOf(CRasterImage& image, int32_t x, int32_t y) {
    return image.m_info.pBits + int64_t{image.m_header.biHeight - 1 - y} * image.m_info.rowBytes +
           int64_t{x} * 3;
}

// Edges, a gradient and noise: a third each, left to right.
void MakePicture(CRasterImage& image, int32_t width, int32_t height) {
    ASSERT_NE(image.Create(width, height, 24), nullptr);
    uint32_t noise = 12345;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* pixel = PixelOf(image, x, y);
            for (int32_t channel = 0; channel < 3; ++channel) {
                noise = noise * 1103515245U + 12345U;
                pixel[channel] = x < width / 3       ? ((x / 2 + y / 3) % 2 != 0 ? 235 : 15)
                                 : x < 2 * width / 3 ? uint8_t(x * 9 + y * 5 + channel * 40)
                                                     : uint8_t(noise >> 24);
            }
        }
    }
}

void WritePpm(CRasterImage& image, const std::string& path) {
    const std::string header = "P6\n" + std::to_string(image.m_header.biWidth) + " " +
                               std::to_string(image.m_header.biHeight) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    const std::vector<uint8_t> rgb = RgbTopDown(image);
    bytes.insert(bytes.end(), rgb.begin(), rgb.end());
    WriteBytes(path, bytes);
}

// The red, green, blue bytes of a binary PPM, top row first; empty when it
// is not one of that size.
std::vector<uint8_t> ReadPpm(const std::string& path, int32_t width, int32_t height) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    int32_t w = 0;
    int32_t h = 0;
    int32_t most = 0;
    text >> magic >> w >> h >> most;
    const size_t pixels = size_t(width) * size_t(height) * 3;
    const auto start = size_t(text.tellg()) + 1;  // one white-space byte ends the header
    if (magic != "P6" || w != width || h != height || most != 255 ||
        bytes.size() != start + pixels) {
        return {};
    }
    return {bytes.begin() + std::ptrdiff_t(start), bytes.end()};
}

struct ReferenceCase {
    int32_t width, height, amountPercent;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " at " << c.amountPercent << "%";
}

class SharpenReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

// ImageMagick's unsharp mask of the sampled Gaussian: its -gaussian-blur
// with the same radius and sigma, and the mask's formula as a Mathematics
// composite, clamped; within a level of rounding, since it works in 16 bits.
// (Its -unsharp blurs with ImageMagick 6's kernel, which sums the Gaussian
// over thirds of a pixel: a wider blur than the one asked for.)
TEST_P(SharpenReferenceTest, MatchesImageMagick) {
    const ReferenceCase& c = GetParam();
    TempDir dir;
    CRasterImage image;
    MakePicture(image, c.width, c.height);
    WritePpm(image, dir.File("in.ppm"));
    const double amount = c.amountPercent / 100.0;
    char arguments[160];
    std::snprintf(arguments, sizeof arguments,
                  "\\( +clone -gaussian-blur %dx%g \\) -compose mathematics -define "
                  "compose:args=0,%g,%g,0 -composite",
                  kSharpenRadius, kSharpenSigma, -amount, 1 + amount);
    const std::string command = "convert '" + dir.File("in.ppm") + "' " + arguments +
                                " -depth 8 '" + dir.File("out.ppm") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> theirs = ReadPpm(dir.File("out.ppm"), c.width, c.height);
    ASSERT_FALSE(theirs.empty()) << command;

    ASSERT_TRUE(SharpenImage(image, c.amountPercent));
    const std::vector<uint8_t> ours = RgbTopDown(image);
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const int difference = std::abs(int(ours[i]) - int(theirs[i]));
        if (difference > worst) {
            worst = difference;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, 1) << "pixel " << worstAt / 3 << " channel " << worstAt % 3 << " is "
                        << int(ours[worstAt]) << ", not " << int(theirs[worstAt]);
}

// Amount 0 is the picture itself; 500 clamps nearly every edge. The edges
// repeat, so a single pixel stays as it is and a single row or column is
// sharpened along its length only.
INSTANTIATE_TEST_SUITE_P(Sharpen, SharpenReferenceTest,
                         ::testing::Values(ReferenceCase{45, 30, 60}, ReferenceCase{45, 30, 0},
                                           ReferenceCase{45, 30, 500}, ReferenceCase{1, 1, 200},
                                           ReferenceCase{37, 1, 120}, ReferenceCase{1, 23, 120},
                                           ReferenceCase{2, 2, 100}));

// Alpha stays as it was, and transparent pixels, black as the smooth filter
// leaves them, lend their neighbours no colour: a flat grey stays flat up to
// the transparent edge, and a fully transparent pixel keeps its colour.
TEST(SharpenTest, AlphaStaysAndTransparentPixelsLendNoColour) {
    constexpr int32_t kWidth = 12;
    constexpr int32_t kHeight = 8;
    CRasterImage image;
    ASSERT_NE(image.Create(kWidth, kHeight, 24), nullptr);
    image.m_alpha.assign(size_t(kWidth) * kHeight, 0);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // Opaque on the left, half on a diagonal, transparent on the right.
            const uint8_t alpha = x + y < 8 ? 255 : x + y < 10 ? 128 : 0;
            image.m_alpha[size_t(kHeight - 1 - y) * kWidth + size_t(x)] = alpha;
            std::fill_n(PixelOf(image, x, y), 3, alpha == 0 ? 0 : 128);
        }
    }
    const std::vector<uint8_t> alpha = image.m_alpha;
    const std::vector<uint8_t> before = RgbTopDown(image);
    ASSERT_TRUE(SharpenImage(image, 300));
    EXPECT_EQ(image.m_alpha, alpha);
    EXPECT_EQ(RgbTopDown(image), before);
}

TEST(SharpenTest, OnlyTwentyFourBitImages) {
    CRasterImage palette;
    FillPattern(palette, 9, 5, 8);
    const std::vector<uint8_t> before = RgbTopDown(palette);
    EXPECT_FALSE(SharpenImage(palette, 60));
    EXPECT_EQ(RgbTopDown(palette), before);
    CRasterImage empty;
    EXPECT_FALSE(SharpenImage(empty, 60));
}

// With a fill the picture is sharpened as it would be alone, its edges
// repeated and its alpha in its place, and the fill stays the fill colour
// to the last pixel.
TEST(SharpenTest, AFittedPictureIsSharpenedWithoutItsFill) {
    CRasterImage source;
    MakePicture(source, 60, 30);
    source.m_alpha.resize(60 * 30);
    for (size_t i = 0; i < source.m_alpha.size(); ++i) {
        source.m_alpha[i] = i % 60 < 12 ? 0 : uint8_t(i * 37);
    }
    ConvertSettings settings{true, 40, 40, {}, RGB(10, 200, 30), {}};
    settings.extras.smoothFilter = true;
    const std::unique_ptr<CRasterImage> alone = FitImage(source, {60, 30}, settings);
    ASSERT_NE(alone, nullptr);
    ASSERT_EQ(alone->m_header.biHeight, 20);
    ASSERT_TRUE(SharpenImage(*alone, 150));

    settings.options.fillFreeArea = true;
    settings.extras.sharpen = 150;
    const std::unique_ptr<CRasterImage> filled = FitImage(source, {60, 30}, settings);
    ASSERT_NE(filled, nullptr);
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            const std::vector<uint8_t> pixel = PixelAt(*filled, x, y);
            if (y >= 10 && y < 30) {
                ASSERT_EQ(pixel, PixelAt(*alone, x, y - 10)) << x << "," << y;
                ASSERT_EQ(filled->m_alpha[size_t(39 - y) * 40 + size_t(x)],
                          alone->m_alpha[size_t(29 - y) * 40 + size_t(x)])
                    << x << "," << y;
            } else {
                ASSERT_EQ(pixel, (std::vector<uint8_t>{30, 200, 10})) << x << "," << y;
            }
        }
    }
}

}  // namespace
