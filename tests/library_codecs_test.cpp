// The codecs that work through whole-file libraries: HEIF, AVIF, WebP and
// JPEG XL read, WebP, AVIF, JPEG XL and Deflate TIFF written. Decoded pixels
// are compared with the reference decoders' pictures in tests/data/library
// (made by make_library_fixtures.sh): within 2 per channel, since the colour
// conversions of two decoders may round differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>

#include "codecs/avif.h"
#include "codecs/heif.h"
#include "codecs/jxl.h"
#include "codecs/tiff.h"
#include "codecs/tiff_deflate.h"
#include "codecs/webp.h"
#include "image/load_options.h"
#include "platform/gdi.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadBytes;
using testing_support::RgbTopDown;
using testing_support::TempDir;
using testing_support::WriteBytes;

constexpr int kTolerance = 2;

std::string Fixture(const std::string& name) {
    return std::string(IMGCONV_LIBRARY_FIXTURES) + "/" + name;
}

// A PNG as RGBA, top row first, through libpng's simplified reader.
struct Rgba {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

Rgba ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Rgba result;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << "cannot read " << path;
        return result;
    }
    image.format = PNG_FORMAT_RGBA;
    result.width = image.width;
    result.height = image.height;
    result.pixels.resize(PNG_IMAGE_SIZE(image));
    EXPECT_NE(png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr), 0);
    return result;
}

// The reference composited over a background as the readers composite.
std::vector<uint8_t> Composite(const Rgba& picture, uint8_t red, uint8_t green, uint8_t blue) {
    std::vector<uint8_t> rgb;
    const uint8_t over[3] = {red, green, blue};
    for (size_t i = 0; i < picture.pixels.size(); i += 4) {
        const unsigned alpha = picture.pixels[i + 3];
        for (int c = 0; c < 3; ++c) {
            rgb.push_back(
                uint8_t((picture.pixels[i + c] * alpha + over[c] * (255 - alpha) + 127) / 255));
        }
    }
    return rgb;
}

int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    }
    return largest;
}

// Decodes a file with a codec through its stream entry point.
template <class Codec>
bool DecodeFile(Codec& codec, const std::string& path, const LoadOptions& options = {}) {
    FILE* file = std::fopen(path.c_str(), "rb");
    return file != nullptr && codec.Decode(file, options);
}

using Decoder = bool (*)(CRasterImage& image, const std::string& path, const LoadOptions& options);

template <class Codec>
bool DecodeInto(CRasterImage& image, const std::string& path, const LoadOptions& options = {}) {
    Codec codec;
    codec.Transfer(&image);
    const bool decoded = DecodeFile(codec, path, options);
    image.Transfer(&codec);
    return decoded;
}

struct ReaderCase {
    const char* file;
    Decoder decode;
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.file;
}

class ReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTest, MatchesTheReferenceDecoderOverBothBackgrounds) {
    const Rgba reference = ReadPng(Fixture(std::string(GetParam().file) + ".ref.png"));
    CRasterImage fixed;
    ASSERT_TRUE(GetParam().decode(fixed, Fixture(GetParam().file), {})) << fixed.m_info.errorText;
    EXPECT_EQ(fixed.m_header.biBitCount, 24);
    ASSERT_EQ(uint32_t(fixed.m_header.biWidth), reference.width);
    ASSERT_EQ(uint32_t(fixed.m_header.biHeight), reference.height);
    EXPECT_LE(LargestDifference(RgbTopDown(fixed), Composite(reference, 31, 127, 255)), kTolerance);

    CRasterImage black;
    LoadOptions onBlack;
    onBlack.hasBackground = true;
    onBlack.background = 0;
    ASSERT_TRUE(GetParam().decode(black, Fixture(GetParam().file), onBlack));
    EXPECT_LE(LargestDifference(RgbTopDown(black), Composite(reference, 0, 0, 0)), kTolerance);
}

TEST_P(ReaderTest, RefusesAPictureAboveTheLimitAndATruncatedFile) {
    // The fixtures are 37 x 23 = 851 pixels.
    LoadOptions options;
    options.maxPixels = 850;
    CRasterImage limited;
    EXPECT_FALSE(GetParam().decode(limited, Fixture(GetParam().file), options));
    EXPECT_NE(std::string(limited.m_info.errorText).find("limit"), std::string::npos)
        << limited.m_info.errorText;
    options.maxPixels = 851;
    CRasterImage edge;
    EXPECT_TRUE(GetParam().decode(edge, Fixture(GetParam().file), options));
    // The file, the library's picture and the block: well under 64 KiB for
    // this picture (with libde265's own megabyte, 2 MiB), far above 1 KiB.
    options.maxMemory = 1024;
    CRasterImage small;
    EXPECT_FALSE(GetParam().decode(small, Fixture(GetParam().file), options));
    EXPECT_NE(std::string(small.m_info.errorText).find("above the 1 KB limit"), std::string::npos)
        << small.m_info.errorText;
    const bool hevc = std::string(GetParam().file).find(".heic") != std::string::npos;
    options.maxMemory = hevc ? 2 << 20 : 65536;
    CRasterImage enough;
    EXPECT_TRUE(GetParam().decode(enough, Fixture(GetParam().file), options));

    TempDir dir;
    std::vector<uint8_t> bytes = ReadBytes(Fixture(GetParam().file));
    for (size_t keep : {size_t{0}, size_t{12}, bytes.size() / 2, bytes.size() - 1}) {
        WriteBytes(dir.File("cut"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + keep));
        CRasterImage cut;
        EXPECT_FALSE(GetParam().decode(cut, dir.File("cut"), {})) << keep << " bytes";
        EXPECT_NE(cut.m_info.errorText[0], '\0') << keep << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReaderTest,
    ::testing::Values(ReaderCase{"alpha.heic", DecodeInto<CRasterImageHEIF>},
                      ReaderCase{"alpha.webp", DecodeInto<CRasterImageWEBP>},
                      ReaderCase{"alpha.avif", DecodeInto<CRasterImageAVIF>},
                      ReaderCase{"alpha.jxl", DecodeInto<CRasterImageJXL>},
                      ReaderCase{"deep422.avif", DecodeInto<CRasterImageAVIF>},
                      ReaderCase{"grey.avif", DecodeInto<CRasterImageAVIF>},
                      ReaderCase{"lossless.avif", DecodeInto<CRasterImageAVIF>},
                      ReaderCase{"c444.heic", DecodeInto<CRasterImageHEIF>},
                      ReaderCase{"limited709.heic", DecodeInto<CRasterImageHEIF>}));

TEST(LibraryReaders, ApplyTheContainersRotationAndReadTheFirstFrame) {
    CRasterImageAVIF rotated;
    ASSERT_TRUE(DecodeFile(rotated, Fixture("rotated.avif")));
    const Rgba reference = ReadPng(Fixture("rotated.avif.ref.png"));
    ASSERT_EQ(rotated.m_header.biWidth, 23);
    ASSERT_EQ(rotated.m_header.biHeight, 37);
    EXPECT_EQ(rotated.m_orientation, 1);
    EXPECT_LE(LargestDifference(RgbTopDown(rotated), Composite(reference, 0, 0, 0)), kTolerance);

    CRasterImageWEBP animated;
    ASSERT_TRUE(DecodeFile(animated, Fixture("animated.webp")));
    const std::vector<uint8_t> pixels = RgbTopDown(animated);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 3),
              (std::vector<uint8_t>{255, 0, 0}));
}

TEST(LibraryReaders, KeepTheOrientationAndProfileTheyFind) {
    // Both made from a JPEG whose EXIF says 6; the pixels stay as stored.
    CRasterImageWEBP webp;
    ASSERT_TRUE(DecodeFile(webp, Fixture("orient6.webp")));
    EXPECT_EQ(webp.m_orientation, 6);
    EXPECT_EQ(std::string(webp.m_exif.begin(), webp.m_exif.begin() + 6),
              std::string("Exif\0\0", 6));
    EXPECT_EQ(webp.m_header.biWidth, 37);
    CRasterImageJXL jxl;
    ASSERT_TRUE(DecodeFile(jxl, Fixture("orient6.jxl")));
    EXPECT_EQ(jxl.m_orientation, 6);
    EXPECT_EQ(jxl.m_header.biWidth, 37);

    CRasterImageHEIF heif;
    ASSERT_TRUE(DecodeFile(heif, Fixture("icc.heic")));
    CRasterImageWEBP iccWebp;
    ASSERT_TRUE(DecodeFile(iccWebp, Fixture("icc.webp")));
    EXPECT_FALSE(heif.m_iccProfile.empty());
    EXPECT_EQ(heif.m_iccProfile, iccWebp.m_iccProfile);
    // cjxl stored that profile as plain sRGB, which needs no profile.
    CRasterImageJXL srgbJxl;
    ASSERT_TRUE(DecodeFile(srgbJxl, Fixture("icc.jxl")));
    EXPECT_TRUE(srgbJxl.m_iccProfile.empty());
    CRasterImageWEBP plain;
    ASSERT_TRUE(DecodeFile(plain, Fixture("alpha.webp")));
    EXPECT_TRUE(plain.m_iccProfile.empty());
    EXPECT_EQ(plain.m_orientation, 1);
}

TEST(LibraryReaders, HeifIsCheckedAtTheSizesItsOwnDataStates) {
    // icc.heic is a 37 x 23 grid of one tile; its grid data in idat says so
    // too. Claiming a 30000 x 30000 canvas there, with the advertised size
    // unchanged, once made libheif set aside 2.7 GB.
    std::vector<uint8_t> bytes = ReadBytes(Fixture("icc.heic"));
    const uint8_t canvas[] = {0, 0x25, 0, 0x17};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(canvas), std::end(canvas));
    ASSERT_NE(at, bytes.end());
    const uint8_t huge[] = {0x75, 0x30, 0x75, 0x30};
    std::copy(std::begin(huge), std::end(huge), at);
    TempDir dir;
    WriteBytes(dir.File("huge.heic"), bytes);
    CRasterImage image;
    EXPECT_FALSE(DecodeInto<CRasterImageHEIF>(image, dir.File("huge.heic")));
    // libheif's planes of that canvas in its tile's 4:2:0 and their
    // conversion, 3 bytes a pixel, and libde265's megabyte.
    EXPECT_STREQ(image.m_info.errorText, "needs 2576 MB, above the 1024 MB limit");

    // The same grid advertised as 16 x 16 in its data and boxes, its one tile
    // too: the tile's coded picture is still 64 x 64, and is decoded so.
    bytes = ReadBytes(Fixture("icc.heic"));
    at = std::search(bytes.begin(), bytes.end(), std::begin(canvas), std::end(canvas));
    const uint8_t small[] = {0, 16, 0, 16};
    std::copy(std::begin(small), std::end(small), at);
    const std::string ispe = "ispe";
    for (auto box = bytes.begin();
         (box = std::search(box, bytes.end(), ispe.begin(), ispe.end())) != bytes.end(); ++box) {
        // After the box's version and flags: a 32-bit width and height.
        const uint8_t sides[] = {0, 0, 0, 16, 0, 0, 0, 16};
        std::copy(std::begin(sides), std::end(sides), box + 8);
    }
    WriteBytes(dir.File("small.heic"), bytes);
    // 16 x 16 pictures fit in 8 KiB with the file; libheif's planes at
    // 64 x 64 do not.
    LoadOptions options;
    options.maxMemory = 8192;
    CRasterImage coded;
    EXPECT_FALSE(DecodeInto<CRasterImageHEIF>(coded, dir.File("small.heic"), options));
    EXPECT_NE(std::string(coded.m_info.errorText).find("above the 8 KB limit"), std::string::npos)
        << coded.m_info.errorText;
}

TEST(LibraryReaders, HeifGridTilesDecodeToTheSameBytesOnAnyNumberOfThreads) {
    // 150 x 100 in six 64 x 64 tiles, each coded alone.
    const Rgba reference = ReadPng(Fixture("grid.heic.ref.png"));
    std::vector<uint8_t> alone;
    for (const int32_t threads : {1, 2, 6}) {
        SCOPED_TRACE(threads);
        LoadOptions options;
        options.decodeThreads = threads;
        CRasterImage image;
        ASSERT_TRUE(DecodeInto<CRasterImageHEIF>(image, Fixture("grid.heic"), options))
            << image.m_info.errorText;
        ASSERT_EQ(image.m_header.biWidth, 150);
        ASSERT_EQ(image.m_header.biHeight, 100);
        const std::vector<uint8_t> pixels = RgbTopDown(image);
        EXPECT_LE(LargestDifference(pixels, Composite(reference, 0, 0, 0)), kTolerance);
        if (alone.empty()) {
            alone = pixels;
        }
        EXPECT_EQ(pixels, alone);
    }
}

// The limit a file loads under: each refusal's stated need, from 1 byte,
// in bytes as its unit says; 0 when it never loads.
uint64_t LimitThatLoads(const std::string& path, LoadOptions options) {
    options.maxMemory = 1;
    for (int round = 0; round < 4; ++round) {
        CRasterImage image;
        if (DecodeInto<CRasterImageHEIF>(image, path, options)) {
            return options.maxMemory;
        }
        unsigned long long need = 0;
        char unit[3] = {};
        if (std::sscanf(image.m_info.errorText, "needs %llu %2s", &need, unit) != 2) {
            ADD_FAILURE() << image.m_info.errorText;
            return 0;
        }
        options.maxMemory = need << (unit[0] == 'M' ? 20 : unit[0] == 'K' ? 10 : 0);
    }
    return 0;
}

TEST(LibraryReaders, HeifGridDecodersAreCountedAtTheirTilesOnePerThread) {
    // Six 64 x 64 tiles into a 150 x 100 canvas: libheif's planes of the
    // canvas, and per thread a decoder of one tile's size and data.
    const std::string grid = Fixture("grid.heic");
    LoadOptions one;
    LoadOptions six;
    six.decodeThreads = 6;
    const uint64_t needOne = LimitThatLoads(grid, one);
    const uint64_t needSix = LimitThatLoads(grid, six);
    ASSERT_GT(needOne, 0u);
    // Five more decoders, each a megabyte and two 64 x 64 4:2:0 pictures;
    // the needs are stated in whole megabytes.
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    EXPECT_GE(needSix, needOne + 4 * kMiB);
    EXPECT_LE(needSix, needOne + 7 * kMiB);
    for (const LoadOptions& options : {one, six}) {
        SCOPED_TRACE(options.decodeThreads);
        // Refused a megabyte below the need it loads under.
        LoadOptions limited = options;
        limited.maxMemory = (options.decodeThreads == 6 ? needSix : needOne) - kMiB;
        CRasterImage image;
        EXPECT_FALSE(DecodeInto<CRasterImageHEIF>(image, grid, limited));
        EXPECT_NE(std::string(image.m_info.errorText).find("above the"), std::string::npos)
            << image.m_info.errorText;
    }
}

TEST(LibraryReaders, HeifDeliversThePickedStretchOrAnAverageDownToTheSizeAsked) {
    static constexpr int32_t kWidth = 37, kHeight = 23;
    auto asking = [](DecodeSize size) {
        LoadOptions options;
        options.pickSize = [size](int32_t width, int32_t height, uint16_t) {
            EXPECT_EQ(width, kWidth);
            EXPECT_EQ(height, kHeight);
            return size;
        };
        return options;
    };
    for (const char* name : {"alpha.heic", "c444.heic", "deep422.avif"}) {
        SCOPED_TRACE(name);
        CRasterImage full;
        ASSERT_TRUE(DecodeInto<CRasterImageAVIF>(full, Fixture(name)));
        const std::vector<uint8_t> whole = RgbTopDown(full);
        auto at = [&](int32_t x, int32_t y, int c) {
            return int(whole[size_t(y * kWidth + x) * 3 + c]);
        };

        // The picture delivered at a size asked, top row first.
        auto decodedAt = [&](DecodeSize size, int32_t width, int32_t height) {
            CRasterImage image;
            EXPECT_TRUE(DecodeInto<CRasterImageAVIF>(image, Fixture(name), asking(size)));
            EXPECT_EQ(image.m_header.biWidth, width);
            EXPECT_EQ(image.m_header.biHeight, height);
            return RgbTopDown(image);
        };

        // The nearest-pixel stretch takes exactly the pixels the fit would.
        DecodeSize pick{};
        pick.pickWidth = 10;
        pick.pickHeight = 7;
        const std::vector<uint8_t> stretch = decodedAt(pick, 10, 7);
        ASSERT_EQ(stretch.size(), size_t{10 * 7 * 3});
        for (int32_t y = 0; y < 7; ++y) {
            for (int32_t x = 0; x < 10; ++x) {
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(int(stretch[size_t(y * 10 + x) * 3 + c]),
                              at(StretchSource(x, 10, kWidth), StretchSource(y, 7, kHeight), c));
                }
            }
        }

        // Averaged down to the smallest size a smooth fit wants: each pixel
        // lies within the pixels its area touches, and the picture's mean stays.
        DecodeSize least{};
        least.minWidth = 15;
        least.minHeight = 9;
        const std::vector<uint8_t> small = decodedAt(least, 15, 9);
        ASSERT_EQ(small.size(), size_t{15 * 9 * 3});
        double meanWhole = 0, meanSmall = 0;
        for (int32_t y = 0; y < 9; ++y) {
            for (int32_t x = 0; x < 15; ++x) {
                for (int c = 0; c < 3; ++c) {
                    int low = 255, high = 0;
                    for (int32_t sy = y * kHeight / 9; sy < ((y + 1) * kHeight + 8) / 9; ++sy) {
                        for (int32_t sx = x * kWidth / 15; sx < ((x + 1) * kWidth + 14) / 15;
                             ++sx) {
                            low = std::min(low, at(sx, sy, c));
                            high = std::max(high, at(sx, sy, c));
                        }
                    }
                    const int value = small[size_t(y * 15 + x) * 3 + c];
                    EXPECT_GE(value, low) << x << "," << y;
                    EXPECT_LE(value, high) << x << "," << y;
                    meanSmall += value;
                }
            }
        }
        for (uint8_t value : whole) {
            meanWhole += value;
        }
        EXPECT_NEAR(meanSmall / small.size(), meanWhole / whole.size(), 1.0);
    }
}

// HEIF's row has no writer: saving or encoding gives the reason and makes no
// file.
TEST(LibraryReaders, HeifIsNotWritten) {
    CRasterImage heif;
    testing_support::FillPattern(heif, 4, 4, 24);
    TempDir dir;
    EXPECT_FALSE(heif.Save(dir.File("out.heic").c_str(), FORMAT_HEIF));
    EXPECT_STREQ(heif.m_info.errorText, "HEIF files are not written");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.heic")));
    heif.SetErrorText("");
    FILE* stream = std::fopen(dir.File("encoded.heic").c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(heif.Encode(stream, FORMAT_HEIF));
    EXPECT_STREQ(heif.m_info.errorText, "HEIF files are not written");
}

// Writers: encode through SaveFile, decode with the reader of the format.
using Encoder = bool (*)(CRasterImage& image, const std::string& path);

template <class Codec>
bool SaveFrom(CRasterImage& image, const std::string& path) {
    Codec codec;
    codec.ShareFrom(&image);
    const bool saved = codec.SaveFile(path.c_str());
    std::memcpy(image.m_info.errorText, codec.m_info.errorText, sizeof image.m_info.errorText);
    return saved;
}

template <class Codec>
bool LoadInto(CRasterImage& image, const std::string& path, const LoadOptions& options = {}) {
    Codec codec;
    const bool loaded = codec.LoadFile(path.c_str(), options);
    image.Transfer(&codec);
    return loaded;
}

struct WriterCase {
    const char* name;
    Encoder save;
    Decoder load;
    // What an EXIF orientation of 6 becomes: kept for the reader (WebP, JPEG
    // XL), turned into the container's rotation (AVIF), or not kept (TIFF).
    enum { kKept, kTurned, kDropped } orientation;
    int lossyTolerance;  // for a smooth picture at quality 90; 0: the format has no loss
};

void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

// A smooth 3-colour gradient, which lossy coding keeps within a few levels.
void FillGradient(CRasterImage& image, int32_t width, int32_t height) {
    ASSERT_NE(image.Create(width, height, 24), nullptr);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.m_info.pBits + int64_t{y} * image.m_info.rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            row[3 * x] = uint8_t(x * 255 / width);
            row[3 * x + 1] = uint8_t(y * 255 / height);
            row[3 * x + 2] = uint8_t(128 + (x - y) / 4);
        }
    }
}

class WriterTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriterTest, RoundTripsWithinItsLossAndKeepsMetadata) {
    const WriterCase& c = GetParam();
    TempDir dir;
    CRasterImage source;
    FillGradient(source, 67, 45);
    source.m_info.jpegQuality = 90;
    source.m_iccProfile = ReadBytes(Fixture("srgb.icc"));
    CRasterImageWEBP exifSource;
    ASSERT_TRUE(DecodeFile(exifSource, Fixture("orient6.webp")));
    source.m_exif = exifSource.m_exif;
    source.m_orientation = 6;
    ASSERT_TRUE(c.save(source, dir.File("out"))) << source.m_info.errorText;

    CRasterImage decoded;
    ASSERT_TRUE(c.load(decoded, dir.File("out"), {})) << decoded.m_info.errorText;
    EXPECT_EQ(decoded.m_iccProfile, source.m_iccProfile);
    // The block comes back as written, from WebP's chunk, AVIF's Exif item
    // and JPEG XL's Exif box.
    EXPECT_EQ(decoded.m_exif,
              c.orientation == WriterCase::kDropped ? std::vector<uint8_t>{} : source.m_exif);
    if (c.orientation == WriterCase::kTurned) {
        EXPECT_EQ(decoded.m_header.biWidth, 45);
        EXPECT_EQ(decoded.m_orientation, 1);
        return;
    }
    EXPECT_EQ(decoded.m_orientation, c.orientation == WriterCase::kKept ? 6 : 1);
    ASSERT_EQ(decoded.m_header.biWidth, 67);
    ASSERT_EQ(decoded.m_header.biHeight, 45);
    EXPECT_LE(LargestDifference(RgbTopDown(decoded), RgbTopDown(source)), c.lossyTolerance);
}

TEST_P(WriterTest, LosslessKeepsEveryPixelAndQualityTradesSize) {
    const WriterCase& c = GetParam();
    TempDir dir;
    CRasterImage source;
    testing_support::FillPattern(source, 29, 31, 24);  // noise: no lossy coder keeps it exactly
    source.m_info.lossless = true;
    ASSERT_TRUE(c.save(source, dir.File("lossless")));
    CRasterImage decoded;
    ASSERT_TRUE(c.load(decoded, dir.File("lossless"), {}));
    const bool exact = RgbTopDown(decoded) == RgbTopDown(source);
    // AVIF has no lossless mode here; the others keep every pixel.
    EXPECT_EQ(exact, std::string(c.name) != "avif");

    source.m_info.lossless = false;
    source.m_info.jpegQuality = 95;
    ASSERT_TRUE(c.save(source, dir.File("high")));
    source.m_info.jpegQuality = 20;
    ASSERT_TRUE(c.save(source, dir.File("low")));
    if (c.lossyTolerance > 0) {
        EXPECT_GT(ReadBytes(dir.File("high")).size(), ReadBytes(dir.File("low")).size());
    }
}

TEST_P(WriterTest, PaletteImagesAreWidenedAndEmptyOnesRefused) {
    const WriterCase& c = GetParam();
    TempDir dir;
    CRasterImage palette;
    testing_support::FillPattern(palette, 19, 7, 4);
    palette.m_info.lossless = true;
    palette.m_info.jpegQuality = 100;
    ASSERT_TRUE(c.save(palette, dir.File("palette")));
    CRasterImage decoded;
    ASSERT_TRUE(c.load(decoded, dir.File("palette"), {}));
    EXPECT_LE(LargestDifference(RgbTopDown(decoded), RgbTopDown(palette)),
              std::string(c.name) == "avif" ? 64 : 0);

    CRasterImage empty;
    EXPECT_FALSE(c.save(empty, dir.File("empty")));
    EXPECT_STREQ(empty.m_info.errorText, kEmptyImage);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WriterTest,
    ::testing::Values(WriterCase{"webp", SaveFrom<CRasterImageWEBP>, LoadInto<CRasterImageWEBP>,
                                 WriterCase::kKept, 12},
                      WriterCase{"avif", SaveFrom<CRasterImageAVIF>, LoadInto<CRasterImageAVIF>,
                                 WriterCase::kTurned, 12},
                      WriterCase{"jxl", SaveFrom<CRasterImageJXL>, LoadInto<CRasterImageJXL>,
                                 WriterCase::kKept, 12},
                      WriterCase{"tiff", SaveFrom<CRasterImageTIFDeflate>,
                                 LoadInto<CRasterImageTIF>, WriterCase::kDropped, 0}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

// What each reader's need counts for a 1000 x 1000 picture (the block alone
// is 2.9 MB), refused at 1 MB: the file, the block and what the library holds
// beside it on the way the picture is decoded.
struct NeedCase {
    const char* name;
    ImageFormat format;
    bool lossless;
    const char* reason;
};

TEST(LibraryReaders, CountWhatTheLibraryHoldsAgainstTheLimit) {
    const NeedCase cases[] = {
        // Straight into the block.
        {"lossy.webp", FORMAT_WEBP, false, "needs 3 MB, above the 1 MB limit"},
        // libwebp's RGBA picture and its whole decode of 5 bytes a pixel.
        {"lossless.webp", FORMAT_WEBP, true, "needs 9 MB, above the 1 MB limit"},
        // Opaque: straight into the block, beside libjxl's VarDCT frame.
        {"lossy.jxl", FORMAT_JXL, false, "needs 7 MB, above the 1 MB limit"},
        // A modular frame, whose three channels a palette would keep whole.
        {"lossless.jxl", FORMAT_JXL, true, "needs 17 MB, above the 1 MB limit"},
        // libheif's three planes, the AV1 decoder's own and the RGBA picture
        // libheif's conversion would make.
        {"plain.avif", FORMAT_AVIF, false, "needs 13 MB, above the 1 MB limit"},
    };
    TempDir dir;
    // A smooth gradient, so that every file is small beside the pixels.
    CRasterImage picture;
    ASSERT_NE(picture.Create(1000, 1000, 24), nullptr);
    for (int32_t y = 0; y < 1000; ++y) {
        uint8_t* row = picture.m_info.pBits + int64_t{y} * picture.m_info.rowBytes;
        for (int32_t x = 0; x < 1000; ++x) {
            row[3 * x] = uint8_t(x / 4);
            row[3 * x + 1] = uint8_t(y / 4);
            row[3 * x + 2] = 128;
        }
    }
    for (const NeedCase& c : cases) {
        picture.m_info.jpegQuality = 75;
        picture.m_info.lossless = c.lossless;
        ASSERT_TRUE(picture.Save(dir.File(c.name).c_str(), c.format)) << c.name;
        LoadOptions options;
        options.maxMemory = uint64_t{1} << 20;
        CRasterImage image;
        EXPECT_FALSE(image.Load(dir.File(c.name).c_str(), c.format, options)) << c.name;
        EXPECT_STREQ(image.m_info.errorText, c.reason) << c.name;
    }
}

// A damaged file's reason says what the library found, in one line; a
// valid file of a kind not read says "not supported"; nothing reaches
// standard error.
TEST(LibraryReaders, SayWhatTheLibraryFoundInOneLine) {
    TempDir dir;
    std::vector<uint8_t> webp = ReadBytes(Fixture("orient6.webp"));
    WriteBytes(dir.File("cut.webp"), std::vector<uint8_t>(webp.begin(), webp.end() - 40));
    // Past the headers, into the lossy bitstream's partitions.
    for (size_t at = webp.size() / 2; at < webp.size(); ++at) {
        webp[at] = uint8_t(webp[at] ^ 0xA5);
    }
    WriteBytes(dir.File("damaged.webp"), webp);
    // The first box is ftyp: its major brand, minor version and compatible
    // brands become an image sequence's alone.
    std::vector<uint8_t> heif = ReadBytes(Fixture("alpha.heic"));
    const size_t ftypSize = size_t(heif[3]);
    ASSERT_EQ(std::string(heif.begin() + 4, heif.begin() + 8), "ftyp");
    for (size_t at = 8; at + 4 <= ftypSize; at += 4) {
        if (at != 12) {
            std::copy_n("msf1", 4, heif.begin() + long(at));
        }
    }
    WriteBytes(dir.File("sequence.heic"), heif);
    const struct {
        const char* file;
        bool (*decode)(CRasterImage&, const std::string&, const LoadOptions&);
        const char* reason;
    } cases[] = {
        {"cut.webp", DecodeInto<CRasterImageWEBP>, "Corrupted WebP file: the file is cut short"},
        {"damaged.webp", DecodeInto<CRasterImageWEBP>, "Corrupted WebP file: bitstream error"},
        {"sequence.heic", DecodeInto<CRasterImageHEIF>,
         "HEIF file of brand 'msf1' is not supported"},
    };
    for (const auto& c : cases) {
        CRasterImage image;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.decode(image, dir.File(c.file), {})) << c.file;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.file;
        EXPECT_STREQ(image.m_info.errorText, c.reason) << c.file;
    }
}

TEST(LibraryWriters, WebpRefusesSidesAboveItsLimit) {
    CRasterImage wide;
    ASSERT_NE(wide.Create(16384, 1, 24), nullptr);
    TempDir dir;
    EXPECT_FALSE(SaveFrom<CRasterImageWEBP>(wide, dir.File("wide.webp")));
    EXPECT_NE(std::string(wide.m_info.errorText).find("16383"), std::string::npos);
}

}  // namespace
