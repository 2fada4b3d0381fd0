/*
 * Tests the TIFF codec in both directions. The loading tests write pages with libtiff, load them
 * through CRasterImage and compare header, palette, rows or error text with values worked out by
 * hand, with libtiff's own conversion or with ImageMagick. The saving tests start from a
 * FillPattern image, save it and then inspect the file with libtiff or load it again. Most loading
 * tests reuse one image and one options object for several files, so a changed option stays in
 * force until the test sets it again.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "codecs/tiff.h"
#include "image/raster_image.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_fixture.h"

namespace {

using Page = testing_support::TiffPage;
using testing_support::TempDir;
using testing_support::TopRow;
using testing_support::WriteTiff;

constexpr char kLzwText[] =
    "LZW compression is no longer supported due to Unisys patent enforcement";
// Only the start of the message; DamagedStripIsCorrupted expects a space and further words after
// it.
constexpr char kCorrupted[] = "Corrupted TIFF file!";

// The file's own bytes of one row, to set against TopRow where the codec copies rows unchanged.
// Unlike WriteTiff it does not pad, so page.data must hold the whole row.
std::vector<uint8_t> Bytes(const Page& page, uint32_t y) {
    const auto* row = page.data.data() + size_t{y} * page.RowBytes();
    return std::vector<uint8_t>(row, row + page.RowBytes());
}

// The image must have a palette and index must lie within it; neither is checked here.
RGBQUAD Entry(const CRasterImage& image, int index) {
    return image.GetPalette()[index];
}

void ExpectGrey(const RGBQUAD& quad, int level) {
    EXPECT_EQ(quad.rgbRed, level);
    EXPECT_EQ(quad.rgbGreen, level);
    EXPECT_EQ(quad.rgbBlue, level);
}

// Googletest builds a new fixture for each test, so every test has its own folder and a fresh
// image. The members are built in the order declared: dir must come before file, which takes its
// path from it.
class TiffLoadTest : public ::testing::Test {
protected:
    // Writes the pages and loads them through the dispatch.
    bool Load(const std::vector<Page>& pages) {
        // When WriteTiff's own ASSERT fails, the test is marked as failed but control comes back
        // here and the load still runs.
        WriteTiff(file, pages);
        return image.Load(file.c_str(), FORMAT_TIF, options);
    }

    TempDir dir;
    std::string file = dir.File("in.tif");
    CRasterImage image;
    LoadOptions options;
};

TEST_F(TiffLoadTest, RefusesLzwBeforeReadingPixels) {
    Page page;
    page.compression = COMPRESSION_LZW;
    // The default page is 4 by 3 pixels of one 8-bit sample, hence 12 bytes.
    page.data.assign(12, 7);
    EXPECT_FALSE(Load({page}));
    EXPECT_STREQ(image.m_info.errorText, kLzwText);
    EXPECT_FALSE(image.IsValid());
}

// With allFormats LZW pages read as their uncompressed twins, on both routes.
TEST_F(TiffLoadTest, AllFormatsReadsLzw) {
    // One sample gives an 8-bit grey image, and three give an RGB page, so both ways through the
    // loader are taken.
    for (uint16_t samples : {1, 3}) {
        Page page;
        page.width = 5;
        page.height = 4;
        page.samples = samples;
        page.photometric = samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        // Four rows in strips of three leave a last strip of a single row.
        page.rowsPerStrip = 3;
        for (uint32_t i = 0; i < page.RowBytes() * page.height; ++i) {
            page.data.push_back(uint8_t(i * 7 % 251));
        }
        // In the second pass allFormats is still on from the first, so the uncompressed RGB page
        // is loaded with it as well.
        ASSERT_TRUE(Load({page}));
        // Taken as a copy now, since the next Load replaces the image.
        const std::vector<uint8_t> plain = testing_support::RgbTopDown(image);
        page.compression = COMPRESSION_LZW;
        options.allFormats = true;
        ASSERT_TRUE(Load({page})) << image.m_info.errorText;
        EXPECT_EQ(testing_support::RgbTopDown(image), plain) << samples << " samples";
    }
}

// A page's need counts the stored strips: all of an uncompressed page,
// whose strips are copied out of the mapped file, and one of a compressed
// page, read into libtiff's buffer in turn.
TEST_F(TiffLoadTest, MemoryNeedCountsTheStoredStrips) {
    Page page;
    page.width = 1024;
    page.height = 1024;
    page.rowsPerStrip = 16;
    page.data.assign(size_t{1024} * 1024, 90);
    // The 8-bit block with its palette is already just over this limit, so both pages are refused,
    // and the two messages differ only by the stored strips. Uncompressed, 1 MiB + 1 KiB + 16 KiB
    // + 1 MiB is a little over 2 MiB and is reported as 3 MB; deflated, the sum is a little over 1
    // MiB and is reported as 2 MB.
    options.maxMemory = uint64_t{1} << 20;
    // The 8-bit block (1 MiB and its palette), one decoded strip (16 KiB),
    // and the stored strips: 1 MiB more uncompressed, a few bytes deflated.
    for (const auto& [compression, need] :
         {std::pair<uint16_t, const char*>{COMPRESSION_NONE, "needs 3 MB, above the 1 MB limit"},
          {COMPRESSION_ADOBE_DEFLATE, "needs 2 MB, above the 1 MB limit"}}) {
        page.compression = compression;
        EXPECT_FALSE(Load({page}));
        EXPECT_STREQ(image.m_info.errorText, need) << compression;
    }
}

// One layout of the deep-sample tests. The page is a single row, and its width is not given but
// follows from expected, which has three bytes for each pixel.
struct DeepCase {
    const char* name;
    uint16_t photometric, samples, bits, sampleFormat;
    std::vector<uint8_t> row;       // the one file row, as libtiff takes it
    std::vector<uint8_t> expected;  // the image row: blue, green, red
    const char* refusal;            // without allFormats
};

// The values' bytes in the machine's own order, which is what libtiff takes for whole-byte
// samples. The three overloads differ only in element type, and the literals choose between them:
// 1.0f is float, 1.0 is double and 0x80000000u is uint32_t.
std::vector<uint8_t> Native(std::initializer_list<float> values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

std::vector<uint8_t> Native(std::initializer_list<double> values) {
    std::vector<uint8_t> bytes(values.size() * 8);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

std::vector<uint8_t> Native(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// TiffLoadTest already derives from testing::Test, so only the parameter interface is added to it.
class TiffDeepSamples : public TiffLoadTest, public ::testing::WithParamInterface<DeepCase> {};

// Samples libtiff's RGBA conversion stops at: scaled to 8 bits with
// allFormats (integers with rounding, floating point as 0.0 to 1.0, clipped),
// refused by name without it.
TEST_P(TiffDeepSamples, ScaleToEightBits) {
    const DeepCase& c = GetParam();
    Page page;
    // Grey12 expects 9 bytes, so its page is 3 pixels wide.
    page.width = uint32_t(c.expected.size() / 3);
    page.height = 1;
    page.photometric = c.photometric;
    page.samples = c.samples;
    page.bits = c.bits;
    page.sampleFormat = c.sampleFormat;
    page.data = c.row;
    // The first load runs with the options as constructed and must be refused; the same page is
    // then loaded again with allFormats.
    EXPECT_FALSE(Load({page}));
    EXPECT_STREQ(image.m_info.errorText, c.refusal);
    options.allFormats = true;
    ASSERT_TRUE(Load({page})) << image.m_info.errorText;
    // Grey layouts come out as 24-bit images too, with the level repeated in blue, green and red.
    EXPECT_EQ(image.m_header.biBitCount, 24);
    EXPECT_EQ(TopRow(image, 0), c.expected);
}

// Worked values: in Grey12, 0x800 is 2048 * 255 / 4095 = 127.5, rounded to 128, and 0x001 falls to
// 0. In RgbFloat, 2.0 is clipped to 255, while -1.0 and the NaN give 0. WhiteDouble is inverted,
// so 0.25 becomes 0.75 * 255 = 191. In Rgba6 the bits 111111 100000 000000 111111 are 63, 32, 0
// and the alpha, and 32 * 255 / 63 gives 130.
INSTANTIATE_TEST_SUITE_P(Layouts, TiffDeepSamples,
                         ::testing::Values(
                             // 0xFFF, 0x800 and 0x001, packed.
                             DeepCase{"Grey12",
                                      PHOTOMETRIC_MINISBLACK,
                                      1,
                                      12,
                                      SAMPLEFORMAT_UINT,
                                      {0xFF, 0xF8, 0x00, 0x00, 0x10},
                                      {255, 255, 255, 128, 128, 128, 0, 0, 0},
                                      "TIFF with 12-bit samples is not supported"},
                             DeepCase{"Grey32",
                                      PHOTOMETRIC_MINISBLACK,
                                      1,
                                      32,
                                      SAMPLEFORMAT_UINT,
                                      Native({0xFFFFFFFFu, 0x80000000u}),
                                      {255, 255, 255, 128, 128, 128},
                                      "TIFF with 32-bit samples is not supported"},
                             // Half floats 1.0 and 0.5.
                             DeepCase{"Half",
                                      PHOTOMETRIC_MINISBLACK,
                                      1,
                                      16,
                                      SAMPLEFORMAT_IEEEFP,
                                      {0x00, 0x3C, 0x00, 0x38},
                                      {255, 255, 255, 128, 128, 128},
                                      "TIFF with 16-bit floating-point samples is not supported"},
                             DeepCase{"RgbFloat",
                                      PHOTOMETRIC_RGB,
                                      3,
                                      32,
                                      SAMPLEFORMAT_IEEEFP,
                                      Native({1.0f, 0.5f, 0.0f, 2.0f, -1.0f, std::nanf("")}),
                                      {0, 128, 255, 0, 0, 255},
                                      "TIFF with 32-bit floating-point samples is not supported"},
                             DeepCase{"WhiteDouble",
                                      PHOTOMETRIC_MINISWHITE,
                                      1,
                                      64,
                                      SAMPLEFORMAT_IEEEFP,
                                      Native({1.0, 0.25}),
                                      {0, 0, 0, 191, 191, 191},
                                      "TIFF with 64-bit floating-point samples is not supported"},
                             // 6-bit RGB with alpha: 63, 32, 0 and an alpha that is left out.
                             DeepCase{"Rgba6",
                                      PHOTOMETRIC_RGB,
                                      4,
                                      6,
                                      SAMPLEFORMAT_UINT,
                                      {0xFE, 0x00, 0x3F},
                                      {0, 130, 255},
                                      "TIFF with 6-bit samples is not supported"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Deep rows are copied as stored, so the whole turn is still owed.
TEST_F(TiffLoadTest, DeepPagesOweTheirWholeOrientation) {
    Page page;
    page.width = 2;
    page.height = 1;
    page.bits = 12;
    page.orientation = ORIENTATION_BOTRIGHT;
    // Two 12-bit samples, 0xFFF and 0x000, fill exactly three bytes: a white pixel and then a
    // black one.
    page.data = {0xFF, 0xF0, 0x00};
    options.allFormats = true;
    ASSERT_TRUE(Load({page})) << image.m_info.errorText;
    // The white pixel stays on the left below, so the row has not been turned, and m_orientation
    // hands the full half turn on to the caller.
    EXPECT_EQ(image.m_orientation, ORIENTATION_BOTRIGHT);
    EXPECT_EQ(TopRow(image, 0), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
}

// What allFormats still refuses, by name, before any row buffer is made.
TEST_F(TiffLoadTest, StillRefusedWithAllFormats) {
    // One page for each reason: 64-bit integer samples, and too many samples per pixel.
    Page integers;
    integers.width = 1;
    integers.height = 1;
    integers.bits = 64;
    integers.data = std::vector<uint8_t>(8, 0xFF);
    Page manySamples;
    manySamples.width = 1;
    manySamples.height = 1;
    manySamples.samples = 17;
    // 32-bit floating point is a depth allFormats does read, as the RgbFloat case shows, so only
    // the 17 samples can be the reason for refusing this page.
    manySamples.bits = 32;
    manySamples.sampleFormat = SAMPLEFORMAT_IEEEFP;
    manySamples.data = std::vector<uint8_t>(17 * 4, 0);
    const std::vector<std::pair<Page, const char*>> cases = {
        {integers, "TIFF with 64-bit samples is not supported"},
        {manySamples, "TIFF with 17 samples per pixel is not supported"},
    };
    options.allFormats = true;
    for (const auto& [page, reason] : cases) {
        EXPECT_FALSE(Load({page}));
        EXPECT_STREQ(image.m_info.errorText, reason);
        EXPECT_FALSE(image.IsValid());
    }
}

// Samples laid out as a file row holds them: whole bytes in the machine's
// order (libtiff swaps them), other depths packed, most significant bit first.
std::vector<uint8_t> PackSamples(const std::vector<uint32_t>& samples, uint16_t bits) {
    // Rounded up to whole bytes and zeroed; the packed branch only sets bits, so the padding at
    // the end stays 0.
    std::vector<uint8_t> row((samples.size() * bits + 7) / 8);
    for (size_t i = 0; i < samples.size(); ++i) {
        if (bits % 8 == 0) {
            for (unsigned b = 0; b < bits / 8u; ++b) {
                // Byte b counts from the low end on a little-endian machine and from the high end
                // otherwise. For the 24-bit sample 0x123456 the first byte is 0x56 on the former
                // and 0x12 on the latter.
                const unsigned shift =
                    std::endian::native == std::endian::little ? 8 * b : bits - 8 * (b + 1);
                row[i * bits / 8 + b] = uint8_t(samples[i] >> shift);
            }
            continue;
        }
        for (unsigned b = 0; b < bits; ++b) {
            if ((samples[i] >> (bits - 1 - b) & 1) != 0) {
                // With 3-bit samples, the value 5 (101) at i = 1 sets bits 3 and 5 of the row,
                // which makes the first byte 0x14.
                const size_t at = i * bits + b;
                row[at / 8] |= uint8_t(0x80 >> at % 8);
            }
        }
    }
    return row;
}

// ImageMagick's 8-bit red, green, blue of the file, top row first; empty
// when it does not read it.
std::vector<uint8_t> ImageMagickRgb(const std::string& path) {
    // The path stands in single quotes, so it must not contain one itself. Error output is
    // dropped, and the raw pixels arrive on standard output.
    const std::string command = "/usr/bin/convert '" + path + "' -depth 8 rgb:- 2>/dev/null";
    std::vector<uint8_t> out;
    // Output from a failed run is thrown away, so the caller's size check fails instead of
    // comparing half a picture.
    return testing_support::RunAndRead(command, &out) ? out : std::vector<uint8_t>();
}

// A palette page of three samples without a colour map: libtiff takes one of
// 8 bits or more as RGB with two extra samples, which its RGBA conversion
// refuses, so allFormats reads it as deep RGB. At every depth the samples
// come from within their row (an odd width ends rows mid-byte; the page runs
// under the sanitizers) and give the levels written. ImageMagick reads this
// layout rightly at 8, 16 and 32 bits (not at the others), and agrees there
// to within its truncation.
// Below 8 bits libtiff refuses a palette page without its map.
TEST_F(TiffLoadTest, PaletteWithoutColorMapReadsEveryDepthWithinItsRow) {
    options.allFormats = true;
    for (uint16_t bits = 1; bits <= 32; ++bits) {
        // A new page for each depth, since data and levels are built up by appending.
        Page page;
        page.width = 7;
        page.height = 3;
        page.rowsPerStrip = 2;
        page.samples = 3;
        page.bits = bits;
        page.photometric = PHOTOMETRIC_PALETTE;
        // Needs 64 bits: at 32 bits per sample the shift is by 32, which a 32-bit integer does not
        // allow, and level * max below would not fit either.
        const uint64_t max = (uint64_t{1} << bits) - 1;
        std::vector<uint8_t> levels;  // red, green, blue, top row first
        for (uint32_t y = 0; y < page.height; ++y) {
            std::vector<uint32_t> samples;
            for (uint32_t i = 0; i < page.width * 3; ++i) {
                // Each row begins with the two extremes, 0 and 255; the other levels vary with
                // column, row and depth, wrapping at 256.
                const uint8_t level = i == 0 ? 0 : i == 1 ? 255 : uint8_t(i * 53 + y * 97 + bits);
                levels.push_back(level);
                // Rounds to the nearest sample. Level 128 at 12 bits becomes (128 * 4095 + 127) /
                // 255 = 2056, and 2056 * 255 / 4095 rounds back to 128. From 8 bits up there is at
                // least one sample value per level, so the round trip is exact.
                samples.push_back(uint32_t((level * max + 127) / 255));
            }
            // Each row is packed by itself and so starts on a byte: at 9 bits, 21 samples take 189
            // bits, which is 24 bytes with 3 bits of padding.
            const std::vector<uint8_t> row = PackSamples(samples, bits);
            page.data.insert(page.data.end(), row.begin(), row.end());
        }
        const bool loaded = Load({page});
        // The refusal's wording is left open here; it must only be present and fit on a single
        // line.
        if (bits < 8) {
            EXPECT_FALSE(loaded) << bits;
            EXPECT_FALSE(image.IsValid()) << bits;
            EXPECT_NE(image.m_info.errorText[0], '\0') << bits;
            EXPECT_EQ(std::strchr(image.m_info.errorText, '\n'), nullptr) << bits;
            continue;
        }
        ASSERT_TRUE(loaded) << bits << ": " << image.m_info.errorText;
        const std::vector<uint8_t> decoded = testing_support::RgbTopDown(image);
        EXPECT_EQ(decoded, levels) << bits << "-bit samples";
        if (bits % 8 == 0 && bits != 24) {
            // The file still holds the page this pass has just loaded, so both decoders read the
            // same bytes.
            const std::vector<uint8_t> reference = ImageMagickRgb(file);
            // Also catches an empty result, when ImageMagick is absent or fails, before the loop
            // indexes into it.
            ASSERT_EQ(reference.size(), decoded.size()) << bits << "-bit samples";
            for (size_t i = 0; i < decoded.size(); ++i) {
                EXPECT_NEAR(decoded[i], reference[i], 1) << bits << "-bit sample " << i;
            }
        }
    }
}

TEST_F(TiffLoadTest, MissingOrForeignFileFailsToOpen) {
    EXPECT_FALSE(image.Load(dir.File("missing.tif").c_str(), FORMAT_TIF));
    EXPECT_STREQ(image.m_info.errorText, "Error encountered while opening TIFF file");
    // A TIFF starts with "II" or "MM", so libtiff refuses these eight bytes when opening, and the
    // message is the same as for a missing file.
    testing_support::WriteBytes(file, {'B', 'M', 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(image.Load(file.c_str(), FORMAT_TIF));
    EXPECT_STREQ(image.m_info.errorText, "Error encountered while opening TIFF file");
}

TEST_F(TiffLoadTest, ThreePagesLoadFirstAndCountAll) {
    std::vector<Page> pages(3);
    for (uint32_t i = 0; i < 3; ++i) {
        // Widths of 5, 6 and 7 tell the pages apart, so the width alone shows which one was read.
        pages[i].width = 5 + i;
    }
    ASSERT_TRUE(Load(pages));
    EXPECT_EQ(image.m_header.biWidth, 5);
    EXPECT_EQ(image.m_info.frameCount, 3);
    EXPECT_EQ(image.m_info.transparentIndex, -1);

    // The codec reads the page frameIndex names, and no page beyond the count.
    for (int32_t index : {2, 3, -1}) {
        // The codec class is used directly because frameIndex has to be set before loading. A new
        // object for each index keeps an earlier result from showing through.
        CRasterImageTIF codec;
        codec.m_info.frameIndex = index;
        const bool loaded = codec.LoadFile(file.c_str());
        // Index 2 is the last of the three pages, 3 is one past the end and -1 lies before the
        // first.
        EXPECT_EQ(loaded, index == 2) << index;
        if (loaded) {
            EXPECT_EQ(codec.m_header.biWidth, 7);
        } else {
            EXPECT_STREQ(codec.m_info.errorText, "Error: page not present in TIFF file");
        }
    }
}

// Bilevel pages keep their bits; rows come out bottom-up across strips.
TEST_F(TiffLoadTest, BilevelPalettesFollowPhotometric) {
    for (uint16_t photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
        Page page;
        page.width = 10;
        page.height = 5;
        page.bits = 1;
        page.photometric = photometric;
        // Five rows in strips of two: two full strips and a last one with a single row.
        page.rowsPerStrip = 2;
        // Ten pixels take two bytes a row. The low six bits of every second byte are 0, so whole
        // bytes can be compared without masking.
        page.data = {0xA5, 0x80, 0x01, 0x40, 0xFF, 0xC0, 0x00, 0x00, 0x3C, 0x80};
        ASSERT_TRUE(Load({page})) << image.m_info.errorText;
        EXPECT_EQ(image.m_header.biBitCount, 1);
        EXPECT_EQ(image.m_header.biClrUsed, 2u);
        const bool white = photometric == PHOTOMETRIC_MINISWHITE;
        // Only the palette depends on the photometric value; the rows below must equal the file's
        // bits in both cases.
        ExpectGrey(Entry(image, 0), white ? 255 : 0);
        ExpectGrey(Entry(image, 1), white ? 0 : 255);
        for (uint32_t y = 0; y < page.height; ++y) {
            EXPECT_EQ(TopRow(image, y), Bytes(page, y)) << "row " << y;
        }
    }
}

TEST_F(TiffLoadTest, EightBitMinIsWhiteRamp) {
    Page page;
    page.width = 3;
    page.height = 2;
    page.photometric = PHOTOMETRIC_MINISWHITE;
    // Holds both ends of the range. The rows must come back unchanged, because the inversion
    // belongs in the palette: index 0 is white and index 255 black.
    page.data = {0, 1, 2, 200, 254, 255};
    ASSERT_TRUE(Load({page}));
    EXPECT_EQ(image.m_header.biBitCount, 8);
    for (int i : {0, 1, 128, 255}) {
        ExpectGrey(Entry(image, i), 255 - i);
    }
    EXPECT_EQ(TopRow(image, 0), Bytes(page, 0));
    EXPECT_EQ(TopRow(image, 1), Bytes(page, 1));
}

// One colour map filled with a single red value, and what its entries must become in the image's
// palette.
struct ColorMapCase {
    uint16_t bits;
    uint16_t value;     // every red entry; green and blue are 10 and 0
    uint8_t expected;   // red component in the image palette
    uint8_t greenSeen;  // green component: 10 kept, or scaled to 0 with wide maps
};

class TiffColorMapTest : public TiffLoadTest, public ::testing::WithParamInterface<ColorMapCase> {};

TEST_P(TiffColorMapTest, ScalesSixteenBitMapsOnly) {
    const ColorMapCase& c = GetParam();
    const size_t entries = size_t{1} << c.bits;
    Page page;
    page.bits = c.bits;
    page.photometric = PHOTOMETRIC_PALETTE;
    page.colorMap.assign(entries * 3, 0);
    // The map is three arrays back to back, so green starts at entries; the blue part keeps its
    // zeros.
    for (size_t i = 0; i < entries; ++i) {
        page.colorMap[i] = c.value;
        page.colorMap[entries + i] = 10;
    }
    // Each byte is one pixel of index 33 at 8 bits, or two pixels of indexes 2 and 1 at 4 bits.
    // Only the unchanged bytes matter here, not the colours they select.
    page.data.assign(page.RowBytes() * page.height, 0x21);
    ASSERT_TRUE(Load({page})) << image.m_info.errorText;
    EXPECT_EQ(image.m_header.biBitCount, c.bits);
    EXPECT_EQ(image.m_header.biClrUsed, entries);
    for (size_t i = 0; i < entries; ++i) {
        EXPECT_EQ(Entry(image, int(i)).rgbRed, c.expected);
        EXPECT_EQ(Entry(image, int(i)).rgbGreen, c.greenSeen);
        EXPECT_EQ(Entry(image, int(i)).rgbBlue, 0);
        EXPECT_EQ(Entry(image, int(i)).rgbReserved, 0);
    }
    EXPECT_EQ(TopRow(image, 0), Bytes(page, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Maps, TiffColorMapTest,
    ::testing::Values(ColorMapCase{8, 200, 200, 10}, ColorMapCase{8, 255, 255, 10},
                      ColorMapCase{8, 65535, 255, 0}, ColorMapCase{8, 32768, 127, 0},
                      ColorMapCase{4, 256, 0, 0}, ColorMapCase{4, 77, 77, 10}));

// Red, green, blue samples of a 2 x 2 picture, then the expected blue, green,
// red bytes of its top row.
TEST_F(TiffLoadTest, RgbWithAndWithoutAlphaBecomesBgr) {
    for (uint16_t alpha : {0, 1}) {
        Page page;
        page.width = 2;
        page.height = 2;
        // Three or four samples a pixel; extraSamples makes WriteTiff declare the fourth as alpha.
        page.samples = uint16_t(3 + alpha);
        page.extraSamples = alpha;
        page.photometric = PHOTOMETRIC_RGB;
        page.rowsPerStrip = 1;
        for (uint8_t p = 0; p < 4; ++p) {
            // Every sample of the picture is different, so a swapped channel, pixel or row would
            // show in the comparison.
            page.data.insert(page.data.end(), {uint8_t(10 + p), uint8_t(20 + p), uint8_t(30 + p)});
            if (alpha != 0) {
                // Opaque, so the colours stay the same whether or not a conversion multiplies them
                // by alpha.
                page.data.push_back(255);
            }
        }
        ASSERT_TRUE(Load({page})) << image.m_info.errorText;
        EXPECT_EQ(image.m_header.biBitCount, 24);
        EXPECT_EQ(image.GetPalette(), nullptr);
        EXPECT_EQ(TopRow(image, 0), (std::vector<uint8_t>{30, 20, 10, 31, 21, 11}));
        EXPECT_EQ(TopRow(image, 1), (std::vector<uint8_t>{32, 22, 12, 33, 23, 13}));
    }
}

TEST_F(TiffLoadTest, CmykThroughRgbaConversion) {
    Page page;
    page.width = 2;
    page.height = 1;
    page.samples = 4;
    page.photometric = PHOTOMETRIC_SEPARATED;
    page.data = {255, 0, 0, 0, 0, 0, 0, 255};  // pure cyan, then pure black
    ASSERT_TRUE(Load({page})) << image.m_info.errorText;
    EXPECT_EQ(image.m_header.biBitCount, 24);
    // Cyan is no red with full green and blue, which is 255, 255, 0 in blue, green, red order.
    // Full black ink gives 0 in all three.
    EXPECT_EQ(TopRow(image, 0), (std::vector<uint8_t>{255, 255, 0, 0, 0, 0}));
}

TEST_F(TiffLoadTest, YCbCrThroughRgbaConversion) {
    Page page;
    page.width = 2;
    page.height = 2;
    page.samples = 3;
    page.photometric = PHOTOMETRIC_YCBCR;
    // Without subsampling every pixel has its own three bytes, so data is simply luma followed by
    // two neutral chroma values of 128.
    page.ycbcr = true;
    page.data = {40, 128, 128, 90, 128, 128, 160, 128, 128, 230, 128, 128};
    ASSERT_TRUE(Load({page})) << image.m_info.errorText;
    EXPECT_EQ(image.m_header.biBitCount, 24);
    // Neutral chroma: every pixel is the grey of its luma (top row last in memory).
    const int levels[2][2] = {{40, 90}, {160, 230}};
    for (int y = 0; y < 2; ++y) {
        const std::vector<uint8_t> row = TopRow(image, y);
        for (size_t i = 0; i < row.size(); ++i) {
            // One level of tolerance for the rounding in the colour conversion; i / 3 is the pixel
            // the byte belongs to.
            EXPECT_NEAR(row[i], levels[y][i / 3], 1) << "row " << y << " byte " << i;
        }
    }
}

// The RGBA route converts in bands of strips or tile rows; the image must
// equal libtiff's whole-page conversion whatever the orientation.
struct BandCase {
    const char* name;
    uint16_t orientation;
    uint32_t tileSide;
};

class TiffBandTest : public TiffLoadTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(TiffBandTest, MatchesWholePageConversion) {
    const BandCase& c = GetParam();
    Page page;
    page.width = 1000;  // bands of about 262 rows: three bands and a part
    page.height = 600;
    page.samples = 3;
    page.photometric = PHOTOMETRIC_RGB;
    // 600 is not a multiple of 7, so the last strip holds only 5 rows. With 32-pixel tiles the
    // page also ends in partial ones, 8 columns wide at the right and 24 rows high at the bottom.
    page.rowsPerStrip = 7;
    page.tileSide = c.tileSide;
    page.orientation = c.orientation;
    page.data.resize(size_t{page.RowBytes()} * page.height);
    for (size_t i = 0; i < page.data.size(); ++i) {
        // A row has 3000 bytes, so the byte below any other is 3000 * 7 + 1 higher, which is 9
        // after wrapping. Neighbouring rows therefore differ everywhere, and a row out of place is
        // noticed. Tiled pages ignore this data and take WriteTiff's fill for each tile.
        page.data[i] = uint8_t(i * 7 + i / page.RowBytes());
    }
    ASSERT_TRUE(Load({page})) << image.m_info.errorText;

    TIFF* tif = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::vector<uint32_t> raster(size_t{page.width} * page.height);
    // Gives the raster from the bottom row up, the same order in which the image stores its rows,
    // so row y is compared with stored row y without a flip.
    ASSERT_TRUE(TIFFReadRGBAImage(tif, page.width, page.height, raster.data(), 1));
    TIFFClose(tif);
    for (uint32_t y = 0; y < page.height; ++y) {
        std::vector<uint8_t> expected;
        for (uint32_t x = 0; x < page.width; ++x) {
            const uint32_t p = raster[size_t{y} * page.width + x];
            expected.insert(expected.end(),
                            {uint8_t(TIFFGetB(p)), uint8_t(TIFFGetG(p)), uint8_t(TIFFGetR(p))});
        }
        // ASSERT stops at the first wrong row, where EXPECT could report hundreds of them.
        ASSERT_EQ(testing_support::RowPixels(image, int32_t(y)), expected) << "row " << y;
    }
}

// Orientation 0 makes WriteTiff leave the tag out, and TIFF then takes the page as top-left.
INSTANTIATE_TEST_SUITE_P(Orientations, TiffBandTest,
                         ::testing::Values(BandCase{"TopLeft", 0, 0},
                                           BandCase{"BottomLeft", ORIENTATION_BOTLEFT, 0},
                                           BandCase{"TopRight", ORIENTATION_TOPRIGHT, 0},
                                           BandCase{"BottomRight", ORIENTATION_BOTRIGHT, 0},
                                           BandCase{"LeftBottom", ORIENTATION_LEFTBOT, 0},
                                           BandCase{"TiledTopLeft", 0, 32},
                                           BandCase{"TiledBottomLeft", ORIENTATION_BOTLEFT, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

// Layouts whose rows are not DIB rows go through the RGBA conversion to 24
// bits, or fail where libtiff cannot convert them.
struct OddLayoutCase {
    const char* name;
    uint16_t photometric, samples, bits;
    bool converts;
    // Read only when converts is false, so the converting cases leave it out.
    const char* refusal = "";
};

class TiffOddLayoutTest : public TiffLoadTest,
                          public ::testing::WithParamInterface<OddLayoutCase> {};

TEST_P(TiffOddLayoutTest, ConvertsOrFailsCleanly) {
    const OddLayoutCase& c = GetParam();
    Page page;
    page.width = 7;
    page.height = 3;
    page.photometric = c.photometric;
    page.samples = c.samples;
    page.bits = c.bits;
    if (c.photometric == PHOTOMETRIC_PALETTE) {
        // Three arrays of 2^bits entries each: 3 << 2 is 12 values at 2 bits. Apart from one red
        // value they are all zero.
        page.colorMap.assign(size_t{3} << c.bits, 0);
        page.colorMap[1] = 65535;  // entry 1 is red
    }
    page.data.assign(page.RowBytes() * page.height, 0);
    page.data[0] = uint8_t(c.bits == 16 ? 0 : 0xFF);  // top-left pixel: all ones
    page.data[1] = 0xFF;
    const bool loaded = Load({page});
    // A page that unexpectedly loads fails the test just as one that is unexpectedly refused.
    ASSERT_EQ(loaded, c.converts) << image.m_info.errorText;
    if (!loaded) {
        EXPECT_STREQ(image.m_info.errorText, c.refusal);
        return;
    }
    EXPECT_EQ(image.m_header.biBitCount, 24);
    EXPECT_EQ(image.m_header.biWidth, 7);
    // The bottom-left pixel is all zero samples: white for min-is-white, else black.
    const std::vector<uint8_t> bottom = testing_support::RowPixels(image, 0);
    // Palette pages belong with the black ones, since entry 0 of their map is all zero.
    const int level = c.photometric == PHOTOMETRIC_MINISWHITE ? 255 : 0;
    // Compared as int so that a failure prints numbers and not characters.
    EXPECT_EQ(std::vector<int>(bottom.begin(), bottom.begin() + 3), std::vector<int>(3, level));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffOddLayoutTest,
    ::testing::Values(OddLayoutCase{"Grey2", PHOTOMETRIC_MINISBLACK, 1, 2, true},
                      OddLayoutCase{"Grey4White", PHOTOMETRIC_MINISWHITE, 1, 4, true},
                      OddLayoutCase{"Grey16", PHOTOMETRIC_MINISBLACK, 1, 16, true},
                      OddLayoutCase{"GreyAlpha", PHOTOMETRIC_MINISBLACK, 2, 8, true},
                      OddLayoutCase{"Palette1", PHOTOMETRIC_PALETTE, 1, 1, true},
                      OddLayoutCase{"Palette2", PHOTOMETRIC_PALETTE, 1, 2, true},
                      OddLayoutCase{"Palette16", PHOTOMETRIC_PALETTE, 1, 16, false,
                                    "TIFF with 16-bit palette samples is not supported"},
                      OddLayoutCase{"Rgb4", PHOTOMETRIC_RGB, 3, 4, false,
                                    "TIFF with 4-bit RGB samples is not supported"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tiles cannot be copied as strips: refused by name, or read through the
// RGBA conversion with allFormats.
TEST_F(TiffLoadTest, TiledStripRouteFiles) {
    for (uint16_t bits : {1, 8}) {
        for (uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_PALETTE}) {
            Page page;
            // A page of 20 by 20 pixels needs four 16-pixel tiles, two across and two down; tile 1
            // begins at column 16 of the top row.
            page.width = 20;
            page.height = 20;
            page.bits = bits;
            page.photometric = photometric;
            page.tileSide = 16;
            if (photometric == PHOTOMETRIC_PALETTE) {
                if (bits == 1) {
                    continue;  // 1-bit palettes take the RGBA route
                }
                page.colorMap.assign(3 * 256, 0);
                page.colorMap[37] = 65535;  // tile 1 is filled with index 37: red
            }
            const std::string kind = photometric == PHOTOMETRIC_PALETTE ? "palette" : "grey";
            // The previous pass left it on, and the refusal is expected only without it.
            options.allFormats = false;
            EXPECT_FALSE(Load({page})) << bits << " bits, photometric " << photometric;
            EXPECT_EQ(image.m_info.errorText, "tiled TIFF with " + std::to_string(bits) + "-bit " +
                                                  kind + " samples is not supported");
            options.allFormats = true;
            ASSERT_TRUE(Load({page})) << image.m_info.errorText;
            EXPECT_EQ(image.m_header.biBitCount, 24);
            // Top row, column 16: the second tile, bytes 37 (0b00100101).
            const std::vector<uint8_t> top = TopRow(image, 0);
            // Column 16 starts at byte 16 * 3 = 48 of the 24-bit row.
            const std::vector<uint8_t> pixel(top.begin() + 48, top.begin() + 51);
            if (photometric == PHOTOMETRIC_PALETTE) {
                EXPECT_EQ(pixel, (std::vector<uint8_t>{0, 0, 255}));
            } else if (bits == 8) {
                EXPECT_EQ(pixel, (std::vector<uint8_t>{37, 37, 37}));
            } else {
                EXPECT_EQ(pixel, (std::vector<uint8_t>{0, 0, 0}));  // first bit 0: black
            }
        }
    }
}

TEST_F(TiffLoadTest, DamagedStripIsCorrupted) {
    Page page;
    page.width = 64;
    page.height = 64;
    page.compression = COMPRESSION_PACKBITS;
    page.data.assign(64 * 64, 0x5A);
    WriteTiff(file, {page});
    // Cut the file inside the strip data, which follows the 8-byte header.
    std::vector<uint8_t> bytes = testing_support::ReadBytes(file);
    // Opened with libtiff only to learn where the first strip begins.
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // libtiff hands out a pointer to its own array of 64-bit offsets, which goes away with
    // TIFFClose. That is why the first offset is copied out before closing.
    uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
    const uint64_t stripStart = offsets[0];
    TIFFClose(tif);
    // Makes sure the strip data does come early in the file, as the overwriting below takes for
    // granted.
    ASSERT_LT(stripStart, 64u);
    // The file keeps its length and its tags. In PackBits 0x80 is a code that produces no output,
    // so the runs these eight bytes described are gone and the strip decodes to fewer bytes than
    // its rows need.
    std::fill(bytes.begin() + long(stripStart), bytes.begin() + long(stripStart) + 8, 0x80);
    testing_support::WriteBytes(file, bytes);
    EXPECT_FALSE(image.Load(file.c_str(), FORMAT_TIF));
    // libtiff's own words follow.
    const std::string text = image.m_info.errorText;
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(text.rfind(std::string(kCorrupted) + " ", 0), 0u) << text;
    // sizeof counts the closing zero, so the text must be longer than 25 characters: the 20 of the
    // prefix, the space and at least five more.
    EXPECT_GT(text.size(), sizeof kCorrupted + 4) << text;
}

// --- Writer ---------------------------------------------------------------

struct SavedTags {
    // TIFFGetField leaves a variable alone when the tag is missing. The starting values therefore
    // differ from what the test expects, and subfileType starts at 99 because the expected value
    // is 0.
    uint32_t width = 0, height = 0, rowsPerStrip = 0, subfileType = 99;
    uint16_t samples = 0, bits = 0, photometric = 0, planar = 0, orientation = 0;
    uint16_t compression = 0, resolutionUnit = 0;
    float xResolution = 0, yResolution = 0;
};

// TIFFGetField is variadic and writes through the pointers it is given, so each field's type must
// match the tag: 32 bits for sizes, 16 bits for counts and codes, float for resolutions.
SavedTags ReadSavedTags(TIFF* tif) {
    SavedTags t;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &t.orientation);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &t.resolutionUnit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &t.yResolution);
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &t.subfileType);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    return t;
}

struct SaveCase {
    uint16_t depth;
    uint16_t compression;
};

class TiffSaveTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(TiffSaveTest, WritesTagsMapAndRows) {
    const SaveCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.File("out.tif");
    CRasterImage image;
    // A width of 13 leaves the last byte of a row partly filled at 1 and at 4 bits.
    testing_support::FillPattern(image, 13, 5, c.depth);
    if (c.depth == 8) {
        image.SetGreyPalette();  // an 8-bit grey image still becomes a palette file
    }
    ASSERT_TRUE(image.Save(file.c_str(), FORMAT_TIF));

    const std::vector<uint8_t> bytes = testing_support::ReadBytes(file);
    // Stops here if the file is shorter than the four bytes read next.
    ASSERT_GE(bytes.size(), 4u);
    // "MM" followed by 42 with the high byte first is the header of a big-endian TIFF, whatever
    // machine wrote it.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<uint8_t>{'M', 'M', 0, 42}));

    TIFF* tif = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    const SavedTags t = ReadSavedTags(tif);
    const bool rgb = c.depth == 24;
    EXPECT_EQ(t.width, 13u);
    EXPECT_EQ(t.height, 5u);
    EXPECT_EQ(t.samples, rgb ? 3 : 1);
    EXPECT_EQ(t.bits, rgb ? 8 : c.depth);
    EXPECT_EQ(t.photometric, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_PALETTE);
    EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(t.orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(t.rowsPerStrip, 1u);
    EXPECT_EQ(t.resolutionUnit, RESUNIT_INCH);
    EXPECT_EQ(t.xResolution, 72.0f);
    EXPECT_EQ(t.yResolution, 72.0f);
    EXPECT_EQ(t.subfileType, 0u);
    EXPECT_EQ(t.compression, c.compression);
    // With one row in each strip the five rows make five strips.
    EXPECT_EQ(TIFFNumberOfStrips(tif), 5u);

    // These will point into arrays that libtiff owns, which stay valid until the file is closed.
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 0, !rgb);
    // The rgb check keeps the loop from touching the pointers, which are still null for a file
    // without a map.
    for (uint32_t i = 0; !rgb && i < image.m_header.biClrUsed; ++i) {
        const RGBQUAD q = image.GetPalette()[i];
        // Multiplying by 257 repeats the byte in both halves, 0x12 becoming 0x1212, so 255 reaches
        // the full 65535.
        ASSERT_EQ(red[i], 257 * q.rgbRed) << i;
        ASSERT_EQ(green[i], 257 * q.rgbGreen) << i;
        ASSERT_EQ(blue[i], 257 * q.rgbBlue) << i;
    }

    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < 5; ++y) {
        ASSERT_NE(TIFFReadScanline(tif, line.data(), y, 0), -1);
        std::vector<uint8_t> expected = TopRow(image, int32_t(y));
        if (rgb) {
            // The file stores red first and the image blue first, so the expected row is swapped
            // before comparing.
            CRasterImage::SwapRedBlue(expected.data(), int32_t(expected.size()));
        }
        // Comparing whole vectors also checks that the file's rows have the image's length without
        // padding.
        EXPECT_EQ(line, expected) << "row " << y;
    }
    TIFFClose(tif);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, TiffSaveTest,
    ::testing::Values(SaveCase{1, COMPRESSION_CCITTFAX4}, SaveCase{4, COMPRESSION_NONE},
                      SaveCase{8, COMPRESSION_PACKBITS}, SaveCase{24, COMPRESSION_PACKBITS}),
    [](const auto& info) { return "Bits" + std::to_string(info.param.depth); });

// Saved and loaded again: 4-, 8- and 24-bit images come back unchanged; a
// 1-bit image is a 1-bit palette file, which loads as true colour.
TEST(TiffRoundTrip, SaveThenLoad) {
    TempDir dir;
    for (uint16_t depth : {1, 4, 8, 24}) {
        const std::string file = dir.File("round" + std::to_string(depth) + ".tif");
        CRasterImage saved;
        // 21 pixels end inside a byte at 1 bit (21 bits) and at 4 bits (84 bits).
        testing_support::FillPattern(saved, 21, 6, depth);
        ASSERT_TRUE(saved.Save(file.c_str(), FORMAT_TIF));
        CRasterImage loaded;
        ASSERT_TRUE(loaded.Load(file.c_str(), FORMAT_TIF)) << loaded.m_info.errorText;
        ASSERT_EQ(loaded.m_header.biWidth, 21);
        ASSERT_EQ(loaded.m_header.biHeight, 6);
        if (depth == 1) {
            ASSERT_EQ(loaded.m_header.biBitCount, 24);
            for (int32_t y = 0; y < 6; ++y) {
                const std::vector<uint8_t> in = testing_support::RowPixels(saved, y);
                const std::vector<uint8_t> out = testing_support::RowPixels(loaded, y);
                for (int32_t x = 0; x < 21; ++x) {
                    // The leftmost pixel is the highest bit: x = 9 is bit 6 of byte 1.
                    const int index = (in[x / 8] >> (7 - x % 8)) & 1;
                    // The two entries FillPattern makes, blue 0, green 255, red 1 and blue 7,
                    // green 254, red 4, differ in every component, so a swapped index or channel
                    // would be seen.
                    const RGBQUAD q = saved.GetPalette()[index];
                    EXPECT_EQ(out[3 * x], q.rgbBlue);
                    EXPECT_EQ(out[3 * x + 1], q.rgbGreen);
                    EXPECT_EQ(out[3 * x + 2], q.rgbRed);
                }
            }
            continue;
        }
        ASSERT_EQ(loaded.m_header.biBitCount, depth);
        if (depth <= 8) {
            // Compares the raw entries, including the reserved byte, which FillPattern sets to 0.
            EXPECT_EQ(std::memcmp(loaded.GetPalette(), saved.GetPalette(), saved.GetPaletteBytes()),
                      0);
        }
        for (int32_t y = 0; y < 6; ++y) {
            EXPECT_EQ(testing_support::RowPixels(loaded, y), testing_support::RowPixels(saved, y));
        }
    }
}

TEST(TiffSaveFailure, UncreatablePathKeepsErrorText) {
    TempDir dir;
    CRasterImage image;
    testing_support::FillPattern(image, 4, 4, 8);
    // Marks the text, so the test can tell that a save which cannot create its file leaves it
    // alone.
    std::strcpy(image.m_info.errorText, "earlier");
    EXPECT_FALSE(image.Save(dir.File("no/such/folder/out.tif").c_str(), FORMAT_TIF));
    EXPECT_STREQ(image.m_info.errorText, "earlier");
}

TEST(TiffSaveFailure, FailedWriteIsNotASave) {
    TempDir dir;
    CRasterImage image;
    // 300 * 200 * 3 = 180000 bytes in which neighbours differ, so PackBits finds no runs to
    // shorten and the file cannot come near the 4096 given to the limit.
    testing_support::FillPattern(image, 300, 200, 24);
    testing_support::FileSizeLimit limit(4096);
    EXPECT_FALSE(image.Save(dir.File("full.tif").c_str(), FORMAT_TIF));
}

// A path too long to record is still the one written; the recorded path of
// the loaded file is never the fallback.
TEST(TiffPaths, LongPathNeverFallsBackToRecordedPath) {
    TempDir dir;
    const std::string loadedFile = dir.File("loaded.tif");
    CRasterImage image;
    testing_support::FillPattern(image, 3, 3, 8);
    ASSERT_TRUE(image.Save(loadedFile.c_str(), FORMAT_TIF));
    ASSERT_TRUE(image.Load(loadedFile.c_str(), FORMAT_TIF));
    // Kept so that a save that landed in the recorded file by mistake would show as changed bytes.
    const std::vector<uint8_t> before = testing_support::ReadBytes(loadedFile);

    std::filesystem::path deep = dir.path();
    // Every step adds 41 characters, a slash and a 40-character name, so the whole path grows long
    // while each single name stays short.
    while (deep.string().size() < 300) {
        deep /= std::string(40, 'd');
    }
    std::filesystem::create_directories(deep);
    const std::string longFile = (deep / "out.tif").string();
    // The image gets new pixels, but the path recorded by the earlier load is still in it, and
    // that is the one a fallback would use.
    testing_support::FillPattern(image, 5, 5, 24);
    ASSERT_TRUE(image.Save(longFile.c_str(), FORMAT_TIF));
    EXPECT_EQ(testing_support::ReadBytes(loadedFile), before);
    ASSERT_TRUE(image.Load(longFile.c_str(), FORMAT_TIF));
    // loaded.tif is 3 pixels wide, so a width of 5 proves that the long path was the one read.
    EXPECT_EQ(image.m_header.biWidth, 5);
    // The long path was loaded but not recorded, so the earlier one still stands.
    EXPECT_STREQ(image.m_info.filePath, loadedFile.c_str());
}

}  // namespace
