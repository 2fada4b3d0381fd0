// Keeping alpha from every source that has it besides PNG: the HEIF, WebP,
// AVIF and JPEG XL fixtures, an RGBA TIFF and a GIF with a transparent index,
// written as PNG as they are, fitted with both filters, with and without
// fill, and as lossless WebP; the alpha's byte per pixel counted against the
// memory limit; without the option, the results as they always were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/convert_support.h"
#include "tests/support/gif_bytes.h"
#include "tests/support/library_rgba.h"
#include "tests/support/png_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_fixture.h"

using namespace testing_support;

namespace {

// Every source is 37 x 23, opaque left of column 30 and translucent (the
// GIF: transparent) from it on.
constexpr int32_t kWidth = 37;
constexpr int32_t kHeight = 23;
constexpr int32_t kBandColumn = 30;
constexpr uint8_t kBandAlpha = 100;

enum class Source { kHeic, kWebp, kAvif, kJxl, kTiff, kGif };

const char* NameOf(Source source) {
    switch (source) {
        case Source::kHeic:
            return "heic";
        case Source::kWebp:
            return "webp";
        case Source::kAvif:
            return "avif";
        case Source::kJxl:
            return "jxl";
        case Source::kTiff:
            return "tif";
        case Source::kGif:
            return "gif";
    }
    return "";
}

ImageFormat FormatOf(Source source) {
    switch (source) {
        case Source::kHeic:
            return FORMAT_HEIF;
        case Source::kWebp:
            return FORMAT_WEBP;
        case Source::kAvif:
            return FORMAT_AVIF;
        case Source::kJxl:
            return FORMAT_JXL;
        case Source::kTiff:
            return FORMAT_TIF;
        case Source::kGif:
            return FORMAT_GIF;
    }
    return -1;
}

uint8_t AlphaOfColumn(Source source, int32_t x) {
    if (x < kBandColumn) {
        return 255;
    }
    return source == Source::kGif ? 0 : kBandAlpha;
}

// The TIFF's and GIF's colours; the library fixtures' are their reference
// decoders' pictures.
Rgba TiffColour(int32_t x, int32_t y) {
    return Rgba{uint8_t(x * 7), uint8_t(y * 11), uint8_t(x * y), AlphaOfColumn(Source::kTiff, x)};
}

// The GIF's four entries; 3 is the transparent one.
constexpr int kGifTransparent = 3;
int GifIndex(int32_t x, int32_t y) {
    return x < kBandColumn ? (x + y) % 3 : kGifTransparent;
}

void WriteRgbaTiff(const std::string& path, int32_t width = kWidth, int32_t height = kHeight) {
    TiffPage page;
    page.width = uint32_t(width);
    page.height = uint32_t(height);
    page.samples = 4;
    page.extraSamples = 1;
    page.photometric = PHOTOMETRIC_RGB;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const Rgba p = TiffColour(x, y);
            page.data.insert(page.data.end(), {p.red, p.green, p.blue, p.alpha});
        }
    }
    WriteTiff(path, {page});
}

void WriteGif(const std::string& path) {
    std::vector<int> pixels;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            pixels.push_back(GifIndex(x, y));
        }
    }
    WriteBytes(path, GifBytes()
                         .Header(kWidth, kHeight, Colours(4))
                         .ControlExtension(1, 0, kGifTransparent)
                         .Image(kWidth, kHeight, 2, RootCodes(2, pixels))
                         .Trailer()
                         .bytes());
}

std::string LibraryFixture(Source source) {
    return std::string(IMGCONV_LIBRARY_FIXTURES) + "/alpha." + NameOf(source);
}

// What the source shows at (x, y), from the top.
Rgba Expected(Source source, int32_t x, int32_t y) {
    if (source == Source::kTiff) {
        return TiffColour(x, y);
    }
    if (source == Source::kGif) {
        const Rgb colour = Colours(4)[size_t(GifIndex(x, y))];
        return Rgba{colour[0], colour[1], colour[2], AlphaOfColumn(source, x)};
    }
    static std::vector<PngPicture> references(6);
    PngPicture& reference = references[size_t(source)];
    if (reference.pixels.empty()) {
        reference = ReadPng(LibraryFixture(source) + ".ref.png");
    }
    return reference.At(x, y);
}

// Into 74 x 60 each source doubles to 74 x 46; a filled canvas puts it 7
// rows down.
constexpr int32_t kBoxWidth = 74;
constexpr int32_t kBoxHeight = 60;
constexpr int32_t kFitHeight = 46;
constexpr int32_t kFillTop = 7;

ConvertSettings SettingsFor(Fit fit, const char* type, bool keepAlpha) {
    ConvertSettings settings =
        FitSettings(fit, type, keepAlpha, kBoxWidth, kBoxHeight, RGB(10, 200, 30));
    settings.extras.allFormats = true;
    return settings;
}

class KeepAlphaSources : public ::testing::Test {
protected:
    // One source of each kind, named by its kind, so that no two results share a name.
    void WriteAll() {
        std::filesystem::create_directories(dir.File("src"));
        for (const Source source : {Source::kHeic, Source::kWebp, Source::kAvif, Source::kJxl}) {
            std::filesystem::copy_file(LibraryFixture(source), SourcePath(source));
        }
        WriteRgbaTiff(SourcePath(Source::kTiff));
        WriteGif(SourcePath(Source::kGif));
    }
    // src/NAME.NAME: its kind's name is also its extension.
    std::string SourcePath(Source source) const {
        return dir.File(std::string("src/") + NameOf(source) + "." + NameOf(source));
    }
    std::string Run(const std::string& run, const ConvertSettings& settings) {
        const std::string out = dir.File("out/" + run);
        RunOnce(dir.File("src"), out, settings);
        EXPECT_EQ(host.failed, 0) << run;
        EXPECT_EQ(host.succeeded, 6) << run;
        return out + "/";
    }

    TempDir dir;
    RecordingHost host;
    ScopedHost scoped{&host};
};

class KeepAlphaSourcesPng : public KeepAlphaSources, public ::testing::WithParamInterface<Fit> {};

// As they are, every pixel keeps its alpha and its own colour, not one
// composited or premultiplied (within 3 levels: the lossy fixtures' decoders
// and the TIFF's premultiplied 8-bit samples differ by that much). Fitted,
// the alpha is checked where the filter sees one column band only; the fill
// is opaque.
TEST_P(KeepAlphaSourcesPng, KeepsTheAlpha) {
    const Fit fit = GetParam();
    WriteAll();
    const std::string out = Run("png", SettingsFor(fit, "png", true));
    for (const Source source :
         {Source::kHeic, Source::kWebp, Source::kAvif, Source::kJxl, Source::kTiff, Source::kGif}) {
        SCOPED_TRACE(NameOf(source));
        const PngPicture result = ReadPng(out + NameOf(source) + ".png");
        EXPECT_TRUE(result.HasAlpha());
        if (fit == Fit::kNone) {
            ASSERT_EQ(result.width, kWidth);
            ASSERT_EQ(result.height, kHeight);
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    const Rgba got = result.At(x, y);
                    const Rgba want = Expected(source, x, y);
                    ASSERT_NEAR(got.alpha, AlphaOfColumn(source, x), 3) << x << "," << y;
                    if (want.alpha != 0) {
                        ASSERT_NEAR(got.red, want.red, 3) << x << "," << y;
                        ASSERT_NEAR(got.green, want.green, 3) << x << "," << y;
                        ASSERT_NEAR(got.blue, want.blue, 3) << x << "," << y;
                    }
                }
            }
            continue;
        }
        const int32_t top = Fills(fit) ? kFillTop : 0;
        ASSERT_EQ(result.width, kBoxWidth);
        ASSERT_EQ(result.height, Fills(fit) ? kBoxHeight : kFitHeight);
        for (int32_t y = 0; y < result.height; ++y) {
            for (int32_t x = 0; x < result.width; ++x) {
                const uint8_t alpha = result.At(x, y).alpha;
                if (y < top || y >= top + kFitHeight) {
                    ASSERT_EQ(alpha, 255) << x << "," << y;
                    continue;
                }
                // The source column under this pixel's centre, away from the band's edge.
                const double column = (x + 0.5) / 2 - 0.5;
                if (std::abs(column - (kBandColumn - 0.5)) > 3.5) {
                    ASSERT_NEAR(alpha, AlphaOfColumn(source, int32_t(column + 0.5)), 3)
                        << x << "," << y;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fits, KeepAlphaSourcesPng, ::testing::ValuesIn(kFits),
                         [](const ::testing::TestParamInfo<Fit>& info) {
                             return std::string(NameOf(info.param));
                         });

TEST_F(KeepAlphaSources, LosslessWebpKeepsTheAlpha) {
    WriteAll();
    const std::string out = Run("webp", SettingsFor(Fit::kNone, "webp", true));
    for (const Source source :
         {Source::kHeic, Source::kWebp, Source::kAvif, Source::kJxl, Source::kTiff, Source::kGif}) {
        const std::vector<Rgba> pixels = WebpRgba(ReadBytes(out + NameOf(source) + ".webp"));
        ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight)) << NameOf(source);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                EXPECT_NEAR(pixels[size_t(y) * kWidth + size_t(x)].alpha, AlphaOfColumn(source, x),
                            3)
                    << NameOf(source) << " " << x << "," << y;
            }
        }
    }
}

// Without the option a PNG result has no alpha; with it, a format without
// alpha gets the very bytes it got without.
TEST_F(KeepAlphaSources, WithoutTheOptionNothingChanges) {
    WriteAll();
    for (const Fit fit : {Fit::kNone, Fit::kSmoothFill}) {
        const std::string plain = Run("plain", SettingsFor(fit, "png", false));
        const std::string jpg = Run("jpg", SettingsFor(fit, "jpg", false));
        const std::string jpgKept = Run("jpgkept", SettingsFor(fit, "jpg", true));
        for (const Source source : {Source::kHeic, Source::kWebp, Source::kAvif, Source::kJxl,
                                    Source::kTiff, Source::kGif}) {
            const std::string name = NameOf(source);
            EXPECT_FALSE(ReadPng(plain + name + ".png").HasAlpha()) << name;
            EXPECT_EQ(ReadBytes(jpg + name + ".jpg"), ReadBytes(jpgKept + name + ".jpg")) << name;
        }
    }
}

// The smallest limit a load passes, found by halving.
uint64_t SmallestLimit(const std::string& path, ImageFormat format, bool keepAlpha) {
    LoadOptions options;
    options.keepAlpha = keepAlpha;
    options.allFormats = true;
    uint64_t refused = 0;
    uint64_t passed = uint64_t{1} << 30;
    while (passed - refused > 1) {
        options.maxMemory = refused + (passed - refused) / 2;
        CRasterImage image;
        (image.Load(path.c_str(), format, options) ? passed : refused) = options.maxMemory;
    }
    return passed;
}

// Kept alpha adds its byte per pixel to what a load needs, and nothing to
// the GIF's palette, whose alpha is a byte per entry. The TIFF is larger, so
// that the page, not a table of libtiff's own within its single-allocation
// limit, sets the smallest limit.
TEST_F(KeepAlphaSources, AlphaCountsAgainstTheMemoryLimit) {
    WriteAll();
    constexpr int32_t kTiffWidth = 400;
    constexpr int32_t kTiffHeight = 300;
    WriteRgbaTiff(SourcePath(Source::kTiff), kTiffWidth, kTiffHeight);
    for (const Source source :
         {Source::kHeic, Source::kWebp, Source::kAvif, Source::kJxl, Source::kTiff, Source::kGif}) {
        const std::string path = SourcePath(source);
        const uint64_t composited = SmallestLimit(path, FormatOf(source), false);
        const uint64_t kept = SmallestLimit(path, FormatOf(source), true);
        const uint64_t pixels = source == Source::kTiff ? uint64_t{kTiffWidth * kTiffHeight}
                                                        : uint64_t{kWidth * kHeight};
        EXPECT_EQ(kept - composited, source == Source::kGif ? 0u : pixels) << NameOf(source);
    }
}

}  // namespace
