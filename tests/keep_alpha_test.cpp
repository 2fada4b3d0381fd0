// Keeping a PNG's alpha: PNG sources of every kind with transparency,
// written as PNG unchanged in size, fitted with both filters, with and
// without fill, and read back pixel by pixel through libpng; WebP, AVIF and
// JPEG XL results read back through their libraries; the results without
// the option, and of formats without alpha, as they always were.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "image/orientation.h"
#include "image/pixel_rows.h"
#include "tests/support/convert_support.h"
#include "tests/support/library_rgba.h"
#include "tests/support/png_fixture.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// The fixtures are 24 x 16: columns 0-7 transparent in a colour that must
// not show (it changes with the row, so a misplaced row is seen), 8-15 half
// transparent and 16-23 opaque, both in one colour.
constexpr int32_t kWidth = 24;
constexpr int32_t kHeight = 16;

enum class Kind { kRgba, kGreyAlpha, kPalette, kRgba16 };

uint8_t AlphaOfColumn(int32_t x) {
    return x < 8 ? 0 : x < 16 ? 128 : 255;
}

// The colour the visible pixels share.
Rgba Visible(Kind kind) {
    return kind == Kind::kGreyAlpha ? Rgba{90, 90, 90, 255} : Rgba{30, 140, 220, 255};
}

// The palette fixture's entries: two hidden colours, then the visible one
// half and fully opaque.
const std::vector<png_color> kPalette = {
    {255, 0, 0}, {255, 255, 0}, {30, 140, 220}, {30, 140, 220}};
const std::vector<uint8_t> kPaletteAlpha = {0, 0, 128};  // entry 3 is left opaque

uint8_t PaletteIndex(int32_t x, int32_t y) {
    return x < 8 ? (y < 8 ? 0 : 1) : x < 16 ? 2 : 3;
}

// What the fixture holds at (x, y), y from the top, as 8-bit samples.
Rgba SourcePixel(Kind kind, int32_t x, int32_t y) {
    const uint8_t alpha = AlphaOfColumn(x);
    if (kind == Kind::kPalette) {
        const png_color& c = kPalette[PaletteIndex(x, y)];
        return Rgba{c.red, c.green, c.blue, alpha};
    }
    if (alpha != 0) {
        Rgba visible = Visible(kind);
        visible.alpha = alpha;
        return visible;
    }
    if (kind == Kind::kGreyAlpha) {
        const auto grey = uint8_t(200 + 3 * y);
        return Rgba{grey, grey, grey, 0};
    }
    return Rgba{255, uint8_t(16 * y), 0, 0};
}

void WriteFixture(Kind kind, const std::string& path) {
    PngFile file;
    file.width = kWidth;
    file.height = kHeight;
    file.bitDepth = kind == Kind::kRgba16 ? 16 : 8;
    file.colorType = kind == Kind::kPalette     ? PNG_COLOR_TYPE_PALETTE
                     : kind == Kind::kGreyAlpha ? PNG_COLOR_TYPE_GRAY_ALPHA
                                                : PNG_COLOR_TYPE_RGB_ALPHA;
    if (kind == Kind::kPalette) {
        file.palette = kPalette;
        file.paletteAlpha = kPaletteAlpha;
    }
    for (int32_t y = 0; y < kHeight; ++y) {
        std::vector<uint8_t>& row = file.rows.emplace_back();
        for (int32_t x = 0; x < kWidth; ++x) {
            const Rgba p = SourcePixel(kind, x, y);
            switch (kind) {
                case Kind::kPalette:
                    row.push_back(PaletteIndex(x, y));
                    break;
                case Kind::kGreyAlpha:
                    row.insert(row.end(), {p.red, p.alpha});
                    break;
                case Kind::kRgba:
                    row.insert(row.end(), {p.red, p.green, p.blue, p.alpha});
                    break;
                case Kind::kRgba16:
                    // The low bytes are noise that stripping to 8 bits drops.
                    for (const uint8_t sample : {p.red, p.green, p.blue, p.alpha}) {
                        row.insert(row.end(), {sample, png_byte(0x5A ^ x)});
                    }
                    break;
            }
        }
    }
    file.Write(path);
}

const char* NameOf(Kind kind) {
    switch (kind) {
        case Kind::kRgba:
            return "rgba";
        case Kind::kGreyAlpha:
            return "greyalpha";
        case Kind::kPalette:
            return "palette";
        case Kind::kRgba16:
            return "rgba16";
    }
    return "";
}

// Into 48 x 40 the fixture doubles to 48 x 32; a filled canvas puts it 4
// rows down.
constexpr int32_t kBoxWidth = 48;
constexpr int32_t kBoxHeight = 40;
constexpr int32_t kFitWidth = 48;
constexpr int32_t kFitHeight = 32;
constexpr int32_t kFillTop = 4;
constexpr Rgba kFill{10, 200, 30, 255};

ConvertSettings SettingsFor(Fit fit, const char* type, bool keepAlpha) {
    return FitSettings(fit, type, keepAlpha, kBoxWidth, kBoxHeight,
                       RGB(kFill.red, kFill.green, kFill.blue));
}

class KeepAlphaRun : public ::testing::Test {
protected:
    void WriteAll() {
        std::filesystem::create_directories(dir.File("src"));
        for (const Kind kind : {Kind::kRgba, Kind::kGreyAlpha, Kind::kPalette, Kind::kRgba16}) {
            WriteFixture(kind, Source(kind));
        }
    }
    std::string Source(Kind kind) const {
        return dir.File(std::string("src/") + NameOf(kind) + ".png");
    }
    // Converts the source folder into out/<run> and returns that folder.
    std::string Run(const std::string& run, const ConvertSettings& settings) {
        const std::string out = dir.File("out/" + run);
        RunOnce(dir.File("src"), out, settings);
        EXPECT_EQ(host.failed, 0) << run;
        return out + "/";
    }

    TempDir dir;
    RecordingHost host;
    ScopedHost scoped{&host};
};

class KeepAlphaPngTest : public KeepAlphaRun,
                         public ::testing::WithParamInterface<std::tuple<Kind, Fit>> {};

// Smooth results are compared where the filter has a known answer: colours
// filtered premultiplied come back as the one visible colour within 4 levels
// wherever alpha is at least 32 (the 8-bit premultiplied samples cost up to
// 255 / 64 of a level there); a non-premultiplied filter pulls the hidden
// colour in next to the transparent columns. Alpha is exact, within 2
// levels, where the 3-lobe filter sees one column band only.
TEST_P(KeepAlphaPngTest, KeepsAlphaPixelForPixel) {
    const auto [kind, fit] = GetParam();
    WriteAll();
    const PngPicture result =
        ReadPng(Run("keep", SettingsFor(fit, "png", true)) + NameOf(kind) + ".png");
    ASSERT_EQ(host.succeeded, 4);
    if (fit == Fit::kNone) {
        // Palette stays palette, with its tRNS.
        EXPECT_EQ(result.colorType,
                  kind == Kind::kPalette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA);
        EXPECT_EQ(result.hasTrns, kind == Kind::kPalette);
        ASSERT_EQ(result.width, kWidth);
        ASSERT_EQ(result.height, kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                ASSERT_EQ(result.At(x, y), SourcePixel(kind, x, y)) << x << "," << y;
            }
        }
        return;
    }
    EXPECT_EQ(result.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
    const int32_t top = Fills(fit) ? kFillTop : 0;
    ASSERT_EQ(result.width, kFitWidth);
    ASSERT_EQ(result.height, Fills(fit) ? kBoxHeight : kFitHeight);
    for (int32_t y = 0; y < result.height; ++y) {
        for (int32_t x = 0; x < result.width; ++x) {
            const Rgba got = result.At(x, y);
            const int32_t step = y - top;
            if (step < 0 || step >= kFitHeight) {
                ASSERT_EQ(got, kFill) << x << "," << y;
                continue;
            }
            if (!Smooth(fit)) {
                ASSERT_EQ(got, SourcePixel(kind, StretchSource(x, kFitWidth, kWidth),
                                           StretchSource(step, kFitHeight, kHeight)))
                    << x << "," << y;
                continue;
            }
            // The source column under this pixel's centre, and how far it
            // lies from the band edges at 7.5 and 15.5.
            const double column = (x + 0.5) / 2 - 0.5;
            const double edge = std::min(std::abs(column - 7.5), std::abs(column - 15.5));
            if (edge > 3.5) {
                EXPECT_NEAR(got.alpha, AlphaOfColumn(int32_t(column + 0.5)), 2) << x << "," << y;
            }
            if (got.alpha >= 32) {
                const Rgba visible = Visible(kind);
                EXPECT_NEAR(got.red, visible.red, 4) << x << "," << y;
                EXPECT_NEAR(got.green, visible.green, 4) << x << "," << y;
                EXPECT_NEAR(got.blue, visible.blue, 4) << x << "," << y;
            }
        }
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Kind, Fit>>& info) {
    return std::string(NameOf(std::get<0>(info.param))) + NameOf(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, KeepAlphaPngTest,
                         ::testing::Combine(::testing::Values(Kind::kRgba, Kind::kGreyAlpha,
                                                              Kind::kPalette, Kind::kRgba16),
                                            ::testing::ValuesIn(kFits)),
                         CaseName);

// Without the option a PNG result has no alpha, its transparent pixels
// composited as before; with it, a format without alpha gets the very bytes
// it got without.
TEST_F(KeepAlphaRun, WithoutTheOptionNothingChanges) {
    WriteAll();
    for (const Fit fit : {Fit::kNone, Fit::kNearest, Fit::kSmoothFill}) {
        const std::string plain = Run("plain", SettingsFor(fit, "png", false));
        const std::string bmp = Run("bmp", SettingsFor(fit, "bmp", false));
        const std::string bmpKept = Run("bmpkept", SettingsFor(fit, "bmp", true));
        const std::string jpg = Run("jpg", SettingsFor(fit, "jpg", false));
        const std::string jpgKept = Run("jpgkept", SettingsFor(fit, "jpg", true));
        for (const Kind kind : {Kind::kRgba, Kind::kGreyAlpha, Kind::kPalette, Kind::kRgba16}) {
            const std::string name = NameOf(kind);
            const PngPicture picture = ReadPng(plain + name + ".png");
            EXPECT_FALSE(picture.hasTrns) << name;
            EXPECT_NE(picture.colorType, PNG_COLOR_TYPE_RGB_ALPHA) << name;
            EXPECT_EQ(ReadBytes(bmp + name + ".bmp"), ReadBytes(bmpKept + name + ".bmp")) << name;
            EXPECT_EQ(ReadBytes(jpg + name + ".jpg"), ReadBytes(jpgKept + name + ".jpg")) << name;
            if (fit == Fit::kNone && kind == Kind::kRgba) {
                // The codec's own blue under a transparent pixel, as always.
                EXPECT_EQ(picture.At(0, 0), (Rgba{31, 127, 255, 255}));
            }
        }
    }
}

TEST_F(KeepAlphaRun, LibraryFormatsKeepTheAlpha) {
    WriteAll();
    struct Format {
        const char* type;
        std::vector<Rgba> (*decode)(const std::vector<uint8_t>&);
    };
    for (const Format& format :
         {Format{"webp", WebpRgba}, Format{"avif", AvifRgba}, Format{"jxl", JxlRgba}}) {
        const std::string out = Run(format.type, SettingsFor(Fit::kNone, format.type, true));
        for (const Kind kind : {Kind::kRgba, Kind::kPalette}) {
            const std::vector<Rgba> pixels =
                format.decode(ReadBytes(out + NameOf(kind) + "." + format.type));
            ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight)) << format.type;
            // Lossless WebP and JPEG XL, and AVIF's alpha plane, keep alpha exactly.
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    ASSERT_EQ(pixels[size_t(y * kWidth + x)].alpha, AlphaOfColumn(x))
                        << format.type << " " << NameOf(kind) << " " << x << "," << y;
                }
            }
        }
    }
}

// The decoder's other ways to alpha, on a 9 x 5 picture whose grey or colour
// follows (x, y): a grey or RGB tRNS names the transparent value (kept per
// palette entry for grey up to 8 bits, per pixel otherwise, where a 16-bit
// sample one above it stays opaque), and an interlaced file's passes fill
// the alpha as they fill the colours.
enum class Extra { kGrey8Trns, kGrey16Trns, kRgbTrns, kRgbaInterlaced };

constexpr int32_t kExtraWidth = 9;
constexpr int32_t kExtraHeight = 5;
constexpr uint8_t kHidden = 64;  // the value at (1, 1), the one tRNS names

uint8_t Level(int32_t x, int32_t y) {
    return uint8_t(x * 23 + y * 41);
}

// Where the 16-bit file holds the hidden value plus one.
bool NearMiss(int32_t x, int32_t y) {
    return x == 4 && y == 3;
}

Rgba ExtraPixel(Extra extra, int32_t x, int32_t y) {
    const uint8_t level = NearMiss(x, y) && extra == Extra::kGrey16Trns ? kHidden : Level(x, y);
    const bool hidden = Level(x, y) == kHidden && !(NearMiss(x, y) && extra == Extra::kGrey16Trns);
    switch (extra) {
        case Extra::kGrey8Trns:
        case Extra::kGrey16Trns:
            return Rgba{level, level, level, uint8_t(hidden ? 0 : 255)};
        case Extra::kRgbTrns:
            return Rgba{level, uint8_t(level ^ 0x55), 7, uint8_t(hidden ? 0 : 255)};
        case Extra::kRgbaInterlaced:
            return Rgba{level, uint8_t(255 - level), uint8_t(x * 9), uint8_t(y * 50 + x)};
    }
    return Rgba{};
}

void WriteExtra(Extra extra, const std::string& path) {
    const bool grey = extra == Extra::kGrey8Trns || extra == Extra::kGrey16Trns;
    PngFile file;
    file.width = kExtraWidth;
    file.height = kExtraHeight;
    file.bitDepth = extra == Extra::kGrey16Trns ? 16 : 8;
    file.colorType = grey                              ? PNG_COLOR_TYPE_GRAY
                     : extra == Extra::kRgbaInterlaced ? PNG_COLOR_TYPE_RGB_ALPHA
                                                       : PNG_COLOR_TYPE_RGB;
    file.interlaced = extra == Extra::kRgbaInterlaced;
    if (extra != Extra::kRgbaInterlaced) {
        png_color_16 hidden{};
        hidden.gray = file.bitDepth == 16 ? png_uint_16(kHidden * 257) : kHidden;
        hidden.red = kHidden;
        hidden.green = kHidden ^ 0x55;
        hidden.blue = 7;
        file.transparent = hidden;
    }
    for (int32_t y = 0; y < kExtraHeight; ++y) {
        std::vector<uint8_t>& row = file.rows.emplace_back();
        for (int32_t x = 0; x < kExtraWidth; ++x) {
            const Rgba p = ExtraPixel(extra, x, y);
            if (extra == Extra::kGrey16Trns) {
                const auto sample = png_uint_16(p.red * 257 + (NearMiss(x, y) ? 1 : 0));
                row.insert(row.end(), {png_byte(sample >> 8), png_byte(sample)});
            } else if (grey) {
                row.push_back(p.red);
            } else {
                row.insert(row.end(), {p.red, p.green, p.blue});
                if (extra == Extra::kRgbaInterlaced) {
                    row.push_back(p.alpha);
                }
            }
        }
    }
    file.Write(path);
}

class KeepAlphaDecodeTest : public ::testing::TestWithParam<Extra> {};

TEST_P(KeepAlphaDecodeTest, DecodesTheAlpha) {
    const Extra extra = GetParam();
    TempDir dir;
    const std::string path = dir.File("extra.png");
    WriteExtra(extra, path);
    LoadOptions options;
    options.keepAlpha = true;
    CRasterImage image;
    ASSERT_TRUE(image.Load(path.c_str(), FORMAT_PNG, options)) << image.m_info.errorText;
    EXPECT_EQ(image.m_header.biBitCount, extra == Extra::kGrey8Trns ? 8 : 24);
    ASSERT_TRUE(image.HasAlpha());
    std::vector<uint8_t> rgb(kExtraWidth * 3);
    std::vector<uint8_t> alpha(kExtraWidth);
    for (int32_t y = 0; y < kExtraHeight; ++y) {
        ReadRgbRow(image, y, rgb.data());
        ReadAlphaRow(image, y, alpha.data());
        for (int32_t x = 0; x < kExtraWidth; ++x) {
            EXPECT_EQ((Rgba{rgb[x * 3], rgb[x * 3 + 1], rgb[x * 3 + 2], alpha[x]}),
                      ExtraPixel(extra, x, y))
                << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, KeepAlphaDecodeTest,
                         ::testing::Values(Extra::kGrey8Trns, Extra::kGrey16Trns, Extra::kRgbTrns,
                                           Extra::kRgbaInterlaced));

// The alpha's byte per pixel counts against the memory limit: a limit
// that holds the 24-bit picture of a 100 x 100 RGBA file and its row buffers
// (32,440 bytes) but not 10,000 bytes more refuses it only when alpha is kept.
TEST(KeepAlphaLimits, AlphaCountsAgainstTheMemoryLimit) {
    TempDir dir;
    const std::string path = dir.File("large.png");
    PngFile file;
    file.width = 100;
    file.height = 100;
    file.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    file.rows.assign(100, std::vector<uint8_t>(400, 128));
    file.Write(path);

    LoadOptions options;
    options.maxMemory = 40000;
    CRasterImage composited;
    EXPECT_TRUE(composited.Load(path.c_str(), FORMAT_PNG, options)) << composited.m_info.errorText;
    options.keepAlpha = true;
    CRasterImage kept;
    EXPECT_FALSE(kept.Load(path.c_str(), FORMAT_PNG, options));
    EXPECT_NE(std::string(kept.m_info.errorText).find("limit"), std::string::npos)
        << kept.m_info.errorText;
    options.maxMemory = 42440;
    EXPECT_TRUE(kept.Load(path.c_str(), FORMAT_PNG, options)) << kept.m_info.errorText;
}

// Pixel alpha turns with the pixels (orientation 6: a quarter turn
// clockwise); palette alpha stays with its entries.
TEST(KeepAlphaOrientation, AlphaTurnsWithThePixels) {
    CRasterImage image;
    ASSERT_NE(image.Create(3, 2, 24), nullptr);
    // Block rows go bottom first: the top row is 0, 1, 2 and the bottom 3, 4, 5.
    image.m_alpha = {3, 4, 5, 0, 1, 2};
    image.m_orientation = 6;
    ASSERT_TRUE(ApplyOrientation(image));
    ASSERT_EQ(image.m_header.biWidth, 2);
    // Upright, top to bottom: (3, 0), (4, 1), (5, 2); stored bottom row first.
    EXPECT_EQ(image.m_alpha, (std::vector<uint8_t>{5, 2, 4, 1, 3, 0}));

    CRasterImage palette;
    ASSERT_NE(palette.Create(3, 2, 8), nullptr);
    palette.m_alpha.assign(256, 255);
    palette.m_alpha[7] = 0;
    palette.m_orientation = 6;
    ASSERT_TRUE(ApplyOrientation(palette));
    EXPECT_EQ(palette.m_alpha.size(), 256u);
    EXPECT_EQ(palette.m_alpha[7], 0);
}

}  // namespace
