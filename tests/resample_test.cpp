// The smooth filter: its pixels against a Lanczos-3 reference computed here,
// the JPEG decoder's shrink, and result sizes that match the nearest-pixel
// fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "convert/fit_image.h"
#include "convert/load_source.h"
#include "image/dib_surface.h"
#include "image/resample.h"
#include "tests/support/convert_support.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// A smooth picture with detail in both directions and distinct channels.
double Sample(int32_t x, int32_t y, int channel) {
    // Values stay between 27.5 and 227.5, so rounding to a byte cannot overflow. The phase shift
    // per channel lets swapped channels show up in the comparison.
    return 127.5 + 100.0 * std::sin(0.21 * x + 0.9 * channel) * std::cos(0.17 * y - 0.4 * channel);
}

void FillSmooth(CRasterImage& image, int32_t width, int32_t height) {
    ASSERT_NE(image.Create(width, height, 24), nullptr);
    for (int32_t y = 0; y < height; ++y) {
        // Rows lie bottom-up in memory while y counts from the top, so y = 0 goes to the last
        // stored row. The 64-bit product keeps the offset from overflowing.
        uint8_t* row = image.m_info.pBits + int64_t{height - 1 - y} * image.m_info.rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                row[3 * x + c] = uint8_t(std::lround(Sample(x, y, c)));
            }
        }
    }
}

double Lanczos3(double t) {
    t = std::abs(t);
    // At zero the formula below would be 0 / 0; its limit there is 1.
    if (t < 1e-12) {
        return 1.0;
    }
    if (t >= 3.0) {
        return 0.0;
    }
    const double pt = std::numbers::pi * t;
    return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
}

// One dimension of a separable Lanczos-3 resampling in double: pixel centres
// aligned, the kernel widened by the reduction, edge pixels repeated.
std::vector<double> Resample1D(const std::vector<double>& in, int32_t outLength) {
    const int32_t inLength = int32_t(in.size());
    const double scale = double(inLength) / outLength;
    // Reducing 120 to 30 gives scale and support 4, so the window reaches 12 source pixels to each
    // side. Enlarging 30 to 75 gives scale 0.4, yet support stays 1: a narrower kernel could fall
    // between source pixels.
    const double support = std::max(1.0, scale);
    std::vector<double> out(static_cast<size_t>(outLength));
    for (int32_t i = 0; i < outLength; ++i) {
        // With scale 4 the first result pixel is centred at 1.5, the middle of source pixels 0 to
        // 3. At equal lengths the centre is i itself and the kernel vanishes at the other pixels,
        // so the line keeps its values.
        const double centre = (i + 0.5) * scale - 0.5;
        double sum = 0;
        double weights = 0;
        // Rounding outwards may take in pixels beyond the kernel, which is harmless because their
        // weight is 0: centre 1.5 with support 4 runs from -11 to 14.
        for (int32_t j = int32_t(std::floor(centre - 3 * support));
             j <= int32_t(std::ceil(centre + 3 * support)); ++j) {
            const double w = Lanczos3((j - centre) / support);
            sum += w * in[size_t(std::clamp(j, 0, inLength - 1))];
            weights += w;
        }
        // The weights add up to roughly the support, not to 1; dividing by their sum keeps a flat
        // line flat.
        out[size_t(i)] = sum / weights;
    }
    return out;
}

// The reference for one channel, rows from the top.
std::vector<double> Reference(const CRasterImage& image, int channel, int32_t width,
                              int32_t height) {
    const int32_t inWidth = image.m_header.biWidth;
    const int32_t inHeight = image.m_header.biHeight;
    std::vector<std::vector<double>> rows;
    for (int32_t y = 0; y < inHeight; ++y) {
        std::vector<double> row(static_cast<size_t>(inWidth));
        for (int32_t x = 0; x < inWidth; ++x) {
            row[size_t(x)] = PixelAt(image, x, y)[size_t(channel)];
        }
        // Widths are scaled first, heights afterwards. The values stay doubles between the two
        // passes, neither rounded nor clamped, so the reference adds no error of its own there.
        rows.push_back(Resample1D(row, width));
    }
    std::vector<double> out(size_t(width) * size_t(height));
    for (int32_t x = 0; x < width; ++x) {
        std::vector<double> column(static_cast<size_t>(inHeight));
        for (int32_t y = 0; y < inHeight; ++y) {
            column[size_t(y)] = rows[size_t(y)][size_t(x)];
        }
        const std::vector<double> scaled = Resample1D(column, height);
        for (int32_t y = 0; y < height; ++y) {
            out[size_t(y) * size_t(width) + size_t(x)] = scaled[size_t(y)];
        }
    }
    return out;
}

double Psnr(const CRasterImage& result, const CRasterImage& source) {
    const int32_t width = result.m_header.biWidth;
    const int32_t height = result.m_header.biHeight;
    double squares = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const std::vector<double> reference = Reference(source, channel, width, height);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // The kernel's negative lobes can push the reference below 0 or above 255, which a
                // byte cannot hold; unclamped, that overshoot would count as an error of the
                // result.
                const double expected =
                    std::clamp(reference[size_t(y) * size_t(width) + size_t(x)], 0.0, 255.0);
                const double d = PixelAt(result, x, y)[size_t(channel)] - expected;
                squares += d * d;
            }
        }
    }
    const double mse = squares / (3.0 * width * height);
    // The lower bound avoids a division by zero when the pictures match exactly, and caps the
    // value at about 168 dB.
    return 10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
}

// The whole image resampled into a surface of its own.
void Resample(CRasterImage& source, int32_t width, int32_t height, CRasterImage* result) {
    CDibSurface surface(width, height);
    ASSERT_TRUE(surface.IsCreated());
    // A failed ASSERT leaves only this function, with the result not yet filled in, and the
    // calling test runs on. That is why the caller checks the size before it compares pixels.
    ASSERT_TRUE(ResampleInto(source, surface.GetBits(), surface.GetRowBytes(), width, height));
    CRasterImage made(surface.GetBitmap());
    result->Transfer(&made);
}

struct ScaleCase {
    int32_t width, height, toWidth, toHeight;
};

class ResampleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ResampleTest, MatchesLanczosReference) {
    const ScaleCase& c = GetParam();
    CRasterImage source;
    FillSmooth(source, c.width, c.height);
    CRasterImage result;
    Resample(source, c.toWidth, c.toHeight, &result);
    ASSERT_EQ(result.m_header.biWidth, c.toWidth);
    ASSERT_EQ(result.m_header.biHeight, c.toHeight);
    // 40 dB allows a mean squared error of about 6.5 (65025 / 10000), or roughly 2.5 levels per
    // channel.
    EXPECT_GE(Psnr(result, source), 40.0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResampleTest,
                         ::testing::Values(ScaleCase{120, 80, 30, 20},    // 4x down
                                           ScaleCase{97, 61, 40, 25},     // odd ratio
                                           ScaleCase{200, 10, 50, 3},     // thin
                                           ScaleCase{30, 20, 75, 50},     // up
                                           ScaleCase{64, 300, 64, 150}),  // one side only
                         [](const ::testing::TestParamInfo<ScaleCase>& info) {
                             // GoogleTest wants unique names of letters, digits and underscores;
                             // the first case becomes 120x80to30x20.
                             const ScaleCase& c = info.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) +
                                    "to" + std::to_string(c.toWidth) + "x" +
                                    std::to_string(c.toHeight);
                         });

TEST(ResampleEdges, OnePixelAndPaletteSources) {
    CRasterImage dot;
    ASSERT_NE(dot.Create(1, 1, 24), nullptr);
    dot.m_info.pBits[0] = 10;
    dot.m_info.pBits[1] = 20;
    dot.m_info.pBits[2] = 30;
    CRasterImage grown;
    Resample(dot, 7, 5, &grown);
    // Each kernel position is an edge repeat of the single source pixel, so even the far corner
    // must have exactly its colour.
    EXPECT_EQ(PixelAt(grown, 6, 4), (std::vector<uint8_t>{10, 20, 30}));

    // A palette image scales as the same picture in 24 bits does.
    CRasterImage indexed;
    FillPattern(indexed, 40, 30, 8);
    CDibSurface wide(40, 30);
    // Drawn at its own size, so the only scaling is the one under test.
    indexed.Draw(wide.GetContext(), 0, 0, 40, 30);
    CRasterImage expanded(wide.GetBitmap());
    CRasterImage fromIndexed;
    CRasterImage fromExpanded;
    Resample(indexed, 13, 9, &fromIndexed);
    Resample(expanded, 13, 9, &fromExpanded);
    for (int32_t y = 0; y < 9; ++y) {
        EXPECT_EQ(RowPixels(fromIndexed, y), RowPixels(fromExpanded, y)) << y;
    }

    CRasterImage empty;
    uint8_t pixel[4] = {};
    // The four bytes hold one 24-bit pixel and its row padding. A source without pixels and a
    // target of zero width must both return false.
    EXPECT_FALSE(ResampleInto(empty, pixel, 4, 1, 1));
    EXPECT_FALSE(ResampleInto(dot, pixel, 4, 0, 1));
}

// A 24-bit JPEG of a smooth picture.
void WriteJpeg(const std::string& path, int32_t width, int32_t height) {
    CRasterImage image;
    FillSmooth(image, width, height);
    image.m_info.jpegQuality = 95;
    ASSERT_TRUE(image.Save(path.c_str(), FORMAT_JPG));
}

struct ShrinkCase {
    int32_t boxWidth, boxHeight;
    bool smooth;
    int32_t loadedWidth, loadedHeight;
};

class JpegShrinkTest : public ::testing::TestWithParam<ShrinkCase> {
protected:
    // The picture is encoded once for the whole suite. The folder is static because GoogleTest
    // makes a new fixture object for each case, and the cases only read the file.
    static void SetUpTestSuite() {
        folder = new TempDir;
        WriteJpeg(folder->File("photo.jpg"), 1600, 1200);
    }
    static void TearDownTestSuite() { delete folder; }
    static TempDir* folder;
};
TempDir* JpegShrinkTest::folder = nullptr;

// For the smooth filter the decoder shrinks only as far as keeps twice the
// fitted size; for the nearest-pixel fit it delivers the fitted picture
// itself. The fit starts from the file's size either way.
TEST_P(JpegShrinkTest, DecodesAtTheSmallestAcceptableScale) {
    const ShrinkCase& c = GetParam();
    ConvertSettings settings{};
    ConvertJob job{};
    // The job holds a pointer, so the settings filled in below still reach LoadSource; they must
    // outlive that call.
    job.settings = &settings;
    job.sourceFile = folder->File("photo.jpg");
    job.format = FORMAT_JPG;
    settings.resize = true;
    settings.width = c.boxWidth;
    settings.height = c.boxHeight;
    settings.extras.smoothFilter = c.smooth;
    CRasterImage image;
    FittedSize source{};
    ASSERT_TRUE(LoadSource(job, RunOptions{}, &image, &source));
    // The file's size is reported even when the decoded image is smaller, so the fit does not
    // inherit the rounding of the shrunk size.
    EXPECT_EQ(source.width, 1600);
    EXPECT_EQ(source.height, 1200);
    EXPECT_EQ(image.m_header.biWidth, c.loadedWidth);
    EXPECT_EQ(image.m_header.biHeight, c.loadedHeight);
}

// For the smooth 200x150 box, twice the size is 400x300, a quarter of the file's 1600x1200, so
// that scale is enough. For a width of 401, twice is 802, just past the 800 of the half scale, and
// the full picture is expected. A box larger than the picture also loads it at full size.
INSTANTIATE_TEST_SUITE_P(Boxes, JpegShrinkTest,
                         ::testing::Values(ShrinkCase{200, 150, false, 200, 150},
                                           ShrinkCase{200, 150, true, 400, 300},
                                           ShrinkCase{100, 75, true, 200, 150},
                                           ShrinkCase{10, 10, true, 200, 150},  // 1/8 at most
                                           ShrinkCase{400, 300, true, 800, 600},
                                           ShrinkCase{401, 300, true, 1600, 1200},
                                           ShrinkCase{800, 600, true, 1600, 1200},
                                           ShrinkCase{3200, 2400, true, 1600, 1200}));

// The smooth filter, its JPEG shrink included, gives every result the size the
// nearest-pixel fit gives.
TEST(SmoothRun, SameSizesAsNearest) {
    TempDir dir;
    RecordingHost host;
    ScopedHost scoped(&host);
    // The widths must differ, as they alone name the files. Odd sizes expose rounding: 333x1000 in
    // a 93 box is 30.97 wide, but 31.25 if computed from a quarter-size 84x250, which could end up
    // one pixel off.
    const std::pair<int32_t, int32_t> sizes[] = {{1600, 1200}, {1001, 667}, {333, 1000}, {50, 40}};
    std::filesystem::create_directories(dir.File("src"));
    for (const auto& [width, height] : sizes) {
        WriteJpeg(dir.File("src/" + std::to_string(width) + ".jpg"), width, height);
    }
    for (const auto& [boxWidth, boxHeight] : {std::pair{93, 93}, std::pair{400, 300}}) {
        ConvertSettings settings = TypeSettings("bmp");
        settings.resize = true;
        settings.width = boxWidth;
        settings.height = boxHeight;
        RunOnce(dir.File("src"), dir.File("nearest"), settings);
        // Nothing else changes between the two runs, so a difference in size can only come from
        // the filter. The next box reuses both folders, hence the comparison inside this loop.
        settings.extras.smoothFilter = true;
        RunOnce(dir.File("src"), dir.File("smooth"), settings);
        ASSERT_EQ(host.failed, 0);
        for (const auto& [width, height] : sizes) {
            const std::string name = "/" + std::to_string(width) + ".bmp";
            CRasterImage nearest;
            CRasterImage smooth;
            LoadBmp(dir.File("nearest") + name, &nearest);
            LoadBmp(dir.File("smooth") + name, &smooth);
            EXPECT_EQ(smooth.m_header.biWidth, nearest.m_header.biWidth) << name;
            EXPECT_EQ(smooth.m_header.biHeight, nearest.m_header.biHeight) << name;
        }
    }
}

}  // namespace
