#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/bmp.h"
#include "tests/support/bmp_fixture.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BmpBytes;
using testing_support::BmpFixture;
using testing_support::DistinctPalette;
using testing_support::FillPattern;
using testing_support::Le32At;
using testing_support::ReadBytes;
using testing_support::RowPixels;
using testing_support::TempDir;
using testing_support::WriteBytes;

constexpr char kRleRefused[] = "RLE decompression not implemented";

std::vector<uint8_t> Block(const CRasterImage& image) {
    return std::vector<uint8_t>(image.m_pDib, image.m_pDib + image.GetBlockSize());
}

std::vector<uint8_t> PaletteBytes(const CRasterImage& image) {
    const auto* p = reinterpret_cast<const uint8_t*>(image.GetPalette());
    return std::vector<uint8_t>(p, p + image.GetPaletteBytes());
}

class BmpCodec : public ::testing::Test {
protected:
    // Writes the bytes to a file and loads it with a fresh codec object.
    bool LoadBytes(const std::vector<uint8_t>& bytes) {
        const std::string path = dir.File("in.bmp");
        WriteBytes(path, bytes);
        codec.m_warnings.clear();
        return codec.LoadFile(path.c_str(), options);
    }

    TempDir dir;
    CRasterImageBMP codec;
    LoadOptions options;
};

struct SaveCase {
    int32_t width, height;
    uint16_t bits;
    uint32_t offBits, fileSize;
};

class BmpSaveLayout : public BmpCodec, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(BmpSaveLayout, HeaderSizesAndOffsets) {
    const SaveCase& c = GetParam();
    FillPattern(codec, c.width, c.height, c.bits);
    codec.m_header.biXPelsPerMeter = 3780;  // the block's own header copy is written
    const std::string path = dir.File("out.bmp");
    ASSERT_TRUE(codec.SaveFile(path.c_str()));
    const std::vector<uint8_t> file = ReadBytes(path);
    ASSERT_EQ(file.size(), c.fileSize);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Le32At(file, 2), c.fileSize);
    EXPECT_EQ(Le32At(file, 6), 0u);
    EXPECT_EQ(Le32At(file, 10), c.offBits);
    EXPECT_EQ(Le32At(file, 14), 40u);
    EXPECT_EQ(Le32At(file, 14 + 20), codec.m_header.biSizeImage);
    EXPECT_EQ(Le32At(file, 14 + 24), 0u) << "resolution";
    EXPECT_EQ(Le32At(file, 14 + 32), codec.m_header.biClrUsed);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 14, file.end()), Block(codec));
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpSaveLayout,
                         ::testing::Values(SaveCase{3, 2, 24, 54, 78},
                                           SaveCase{3, 2, 8, 1078, 1078 + 8},
                                           SaveCase{3, 2, 1, 62, 62 + 8},
                                           SaveCase{3, 2, 4, 118, 118 + 8}));

struct RoundTripCase {
    uint16_t bits;
    int32_t width, height;
};

class BmpRoundTrip : public BmpCodec, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(BmpRoundTrip, SaveThenLoadGivesSameBlock) {
    const RoundTripCase& c = GetParam();
    CRasterImageBMP source;
    FillPattern(source, c.width, c.height, c.bits);
    const std::string path = dir.File("rt.bmp");
    ASSERT_TRUE(source.SaveFile(path.c_str()));
    ASSERT_TRUE(codec.LoadFile(path.c_str()));
    EXPECT_EQ(std::memcmp(&codec.m_header, &source.m_header, sizeof source.m_header), 0);
    EXPECT_EQ(codec.m_info.rowBytes, source.m_info.rowBytes);
    EXPECT_EQ(codec.m_info.colorType, source.m_info.colorType);
    EXPECT_EQ(Block(codec), Block(source));
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpRoundTrip,
                         ::testing::Values(RoundTripCase{1, 13, 3}, RoundTripCase{4, 7, 5},
                                           RoundTripCase{8, 5, 4}, RoundTripCase{24, 5, 3},
                                           RoundTripCase{24, 1, 1}));

TEST_F(BmpCodec, PackedBitmapWithoutFileHeader) {
    BmpFixture packed;
    packed.fileHeader = false;
    packed.width = 4;
    packed.height = 2;
    packed.bitCount = 8;
    packed.palette = DistinctPalette(256, 4);
    packed.pixels = {1, 2, 3, 4, 250, 251, 252, 253};
    ASSERT_TRUE(LoadBytes(BmpBytes(packed)));
    EXPECT_EQ(PaletteBytes(codec), packed.palette);
    EXPECT_EQ(RowPixels(codec, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(RowPixels(codec, 1), (std::vector<uint8_t>{250, 251, 252, 253}));
}

TEST_F(BmpCodec, ShortPaletteFoundByOffset) {
    BmpFixture file;
    file.width = 40;
    file.height = 24;
    file.bitCount = 8;
    file.clrUsed = 20;
    file.palette = DistinctPalette(20, 4);
    for (int i = 0; i < 40 * 24; ++i) {
        file.pixels.push_back(uint8_t(i % 20));
    }
    ASSERT_TRUE(LoadBytes(BmpBytes(file)));
    EXPECT_EQ(codec.m_header.biClrUsed, 256u);
    const std::vector<uint8_t> palette = PaletteBytes(codec);
    EXPECT_EQ(std::vector<uint8_t>(palette.begin(), palette.begin() + 80), file.palette);
    // Entries 20 to 255 hold the 944 bytes that follow the file's palette.
    EXPECT_EQ(std::vector<uint8_t>(palette.begin() + 80, palette.end()),
              std::vector<uint8_t>(file.pixels.begin(), file.pixels.begin() + 944));
    for (int32_t y = 0; y < 24; ++y) {
        const std::vector<uint8_t> row(file.pixels.begin() + 40 * y,
                                       file.pixels.begin() + 40 * (y + 1));
        ASSERT_EQ(RowPixels(codec, y), row) << "row " << y;
    }
}

TEST_F(BmpCodec, CoreHeaderPaletteIsWidened) {
    BmpFixture core;
    core.headerSize = 12;
    core.width = 3;
    core.height = 2;
    core.bitCount = 4;
    core.palette = DistinctPalette(16, 3);
    core.pixels = {0x01, 0x20, 0, 0, 0xFE, 0xD0, 0, 0};
    ASSERT_TRUE(LoadBytes(BmpBytes(core)));
    EXPECT_EQ(codec.m_header.biSize, 40u);
    EXPECT_EQ(codec.m_header.biBitCount, 4);
    EXPECT_EQ(codec.m_header.biWidth, 3);
    EXPECT_EQ(PaletteBytes(codec), DistinctPalette(16, 4));
    EXPECT_EQ(RowPixels(codec, 0), (std::vector<uint8_t>{0x01, 0x20}));
    EXPECT_EQ(RowPixels(codec, 1), (std::vector<uint8_t>{0xFE, 0xD0}));
}

TEST_F(BmpCodec, LongerHeadersReadPaletteAfterWholeHeader) {
    for (uint32_t headerSize : {108u, 124u}) {
        BmpFixture file;
        file.headerSize = headerSize;
        file.width = 2;
        file.height = 1;
        file.bitCount = 8;
        file.palette = DistinctPalette(256, 4);
        file.pixels = {7, 200, 0, 0};
        ASSERT_TRUE(LoadBytes(BmpBytes(file))) << headerSize;
        EXPECT_EQ(codec.m_header.biSize, 40u);
        EXPECT_EQ(PaletteBytes(codec), file.palette) << headerSize;
        EXPECT_EQ(RowPixels(codec, 0), (std::vector<uint8_t>{7, 200}));
    }
}

struct RefusalCase {
    uint32_t compression;
    uint16_t bitCount;
    uint32_t headerSize;
    bool allFormats;
    const char* reason;
};

class BmpRefusal : public BmpCodec, public ::testing::WithParamInterface<RefusalCase> {};

// RLE keeps its old text without allFormats; every other refusal names the
// compression, with or without it, or the depth of an uncompressed file.
TEST_P(BmpRefusal, NamesWhatIsNotRead) {
    const RefusalCase& c = GetParam();
    BmpFixture file;
    file.bitCount = c.bitCount;
    file.compression = c.compression;
    file.headerSize = c.headerSize;
    file.pixels = {0, 1, 0, 0};
    options.allFormats = c.allFormats;
    EXPECT_FALSE(LoadBytes(BmpBytes(file)));
    EXPECT_STREQ(codec.m_info.errorText, c.reason);
    EXPECT_FALSE(codec.IsValid());
}

INSTANTIATE_TEST_SUITE_P(
    Compressions, BmpRefusal,
    ::testing::Values(
        RefusalCase{1, 8, 40, false, kRleRefused}, RefusalCase{2, 4, 40, false, kRleRefused},
        RefusalCase{3, 16, 40, false, "BMP compression 3 (bit fields) is not supported"},
        RefusalCase{6, 32, 40, false, "BMP compression 6 (alpha bit fields) is not supported"},
        RefusalCase{4, 24, 40, false, "BMP compression 4 (JPEG) is not supported"},
        RefusalCase{4, 24, 40, true, "BMP compression 4 (JPEG) is not supported"},
        RefusalCase{5, 0, 124, true, "BMP compression 5 (PNG) is not supported"},
        RefusalCase{3, 1, 64, true, "BMP compression 3 (Huffman 1D) is not supported"},
        RefusalCase{4, 24, 64, true, "BMP compression 4 (RLE24) is not supported"},
        RefusalCase{11, 8, 40, true, "BMP compression 11 is not supported"},
        RefusalCase{1, 4, 40, true, "BMP compression 1 (RLE8) with 4 bits per pixel is not valid"},
        RefusalCase{3, 24, 40, true,
                    "BMP compression 3 (bit fields) with 24 bits per pixel is not valid"},
        RefusalCase{0, 64, 40, true, "BMP with 64 bits per pixel is not supported"},
        RefusalCase{0, 0, 40, false, "BMP with 0 bits per pixel is not supported"},
        RefusalCase{0, 5, 64, false, "BMP with 5 bits per pixel is not supported"}));

// Pixel indices of a 4- or 8-bit image row, left to right.
std::vector<int> Indices(const CRasterImage& image, int32_t y) {
    std::vector<int> indices;
    const uint8_t* row = image.m_info.pBits + int64_t{y} * image.m_info.rowBytes;
    for (int32_t x = 0; x < image.m_header.biWidth; ++x) {
        indices.push_back(image.m_header.biBitCount == 4 ? (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15
                                                         : row[x]);
    }
    return indices;
}

// Encoded and literal runs (a literal of odd length padded), end of line,
// delta, a run past the right edge and the end code; skipped pixels index 0.
TEST_F(BmpCodec, AllFormatsReadsRle8) {
    BmpFixture file;
    file.width = 6;
    file.height = 3;
    file.bitCount = 8;
    file.compression = 1;
    file.palette = DistinctPalette(256, 4);
    file.pixels = {3, 5, 0, 3, 7, 8, 9, 0, 0, 0, 2, 1, 0, 2, 2, 1, 4, 9, 0, 1};
    options.allFormats = true;
    ASSERT_TRUE(LoadBytes(BmpBytes(file))) << codec.m_info.errorText;
    EXPECT_EQ(codec.m_header.biBitCount, 8);
    EXPECT_EQ(PaletteBytes(codec), file.palette);
    EXPECT_EQ(Indices(codec, 0), (std::vector<int>{5, 5, 5, 7, 8, 9}));
    EXPECT_EQ(Indices(codec, 1), (std::vector<int>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Indices(codec, 2), (std::vector<int>{0, 0, 0, 0, 9, 9}));

    file.height = -3;  // top-down: the first coded row is the top one
    ASSERT_TRUE(LoadBytes(BmpBytes(file)));
    EXPECT_EQ(Indices(codec, 2), (std::vector<int>{5, 5, 5, 7, 8, 9}));

    file.height = 3;
    file.pixels.resize(12);  // cut inside the second row's codes
    ASSERT_TRUE(LoadBytes(BmpBytes(file)));
    EXPECT_EQ(Indices(codec, 0), (std::vector<int>{5, 5, 5, 7, 8, 9}));
    EXPECT_EQ(Indices(codec, 1), (std::vector<int>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Indices(codec, 2), std::vector<int>(6, 0));
}

// Runs alternate their two nibbles; a literal of three takes two bytes.
TEST_F(BmpCodec, AllFormatsReadsRle4) {
    BmpFixture file;
    file.width = 5;
    file.height = 2;
    file.bitCount = 4;
    file.compression = 2;
    file.pixels = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1};
    options.allFormats = true;
    ASSERT_TRUE(LoadBytes(BmpBytes(file))) << codec.m_info.errorText;
    EXPECT_EQ(codec.m_header.biBitCount, 4);
    EXPECT_EQ(Indices(codec, 0), (std::vector<int>{1, 2, 1, 2, 1}));
    EXPECT_EQ(Indices(codec, 1), (std::vector<int>{3, 4, 5, 0, 0}));
}

struct BitFieldCase {
    const char* name;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t headerSize;
    std::vector<uint32_t> masks;  // red, green, blue[, alpha]
    std::vector<uint8_t> pixels;  // one row
    std::vector<uint8_t> expected;
};

class BmpBitFields : public BmpCodec, public ::testing::WithParamInterface<BitFieldCase> {};

// Any masks: short channels widened by repeating their bits, long ones cut
// to their top 8; alpha composited over the caller's background.
TEST_P(BmpBitFields, DecodeWithTheirMasks) {
    const BitFieldCase& c = GetParam();
    BmpFixture file;
    file.width = int32_t(c.expected.size() / 3);
    file.bitCount = c.bitCount;
    file.compression = c.compression;
    file.headerSize = c.headerSize;
    file.masks = c.masks;
    file.pixels = c.pixels;
    options.allFormats = true;
    options.hasBackground = true;
    options.background = 0x00102030;  // red 0x30, green 0x20, blue 0x10
    ASSERT_TRUE(LoadBytes(BmpBytes(file))) << codec.m_info.errorText;
    EXPECT_EQ(codec.m_header.biBitCount, 24);
    EXPECT_EQ(RowPixels(codec, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, BmpBitFields,
    ::testing::Values(
        // 5-6-5: red, green, a 6-bit 32 (130), blue.
        BitFieldCase{"Rgb565",
                     16,
                     3,
                     40,
                     {0xF800, 0x07E0, 0x001F},
                     {0x00, 0xF8, 0xE0, 0x07, 0x00, 0x04, 0x1F, 0x00},
                     {0, 0, 255, 0, 255, 0, 0, 130, 0, 255, 0, 0}},
        // Red in the low byte: bytes 1, 2, 3 are red, green, blue.
        BitFieldCase{"Xbgr", 32, 3, 40, {0x0000FF, 0x00FF00, 0xFF0000}, {1, 2, 3, 0}, {3, 2, 1}},
        // 10-10-10 with 2-bit alpha in a 124-byte header: full red at
        // alpha 0 (the background), 3 (opaque) and 1 (a third).
        BitFieldCase{"Rgba1010102",
                     32,
                     3,
                     124,
                     {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
                     {0, 0, 0xF0, 0x3F, 0, 0, 0xF0, 0xFF, 0, 0, 0xF0, 0x7F},
                     {0x10, 0x20, 0x30, 0, 0, 255, 11, 21, 117}},
        // Compression 6 keeps its four masks after a 40-byte header; 1-bit
        // channels are 0 or 255.
        BitFieldCase{"AlphaBitFields1111",
                     16,
                     6,
                     40,
                     {0x8, 0x4, 0x2, 0x1},
                     {0x0B, 0x00, 0, 0},
                     {255, 0, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BmpCodec, FailedDecodeLeavesHeldPictureDescribed) {
    FillPattern(codec, 6, 2, 24);
    const BITMAPINFOHEADER before = codec.m_header;
    BmpFixture rle;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.clrUsed = 100000;
    EXPECT_FALSE(LoadBytes(BmpBytes(rle)));
    EXPECT_EQ(std::memcmp(&codec.m_header, &before, sizeof before), 0);
    EXPECT_EQ(codec.GetBits(), codec.m_info.pBits);
}

TEST_F(BmpCodec, ShortHeadersFailWithAReason) {
    BmpFixture core;
    core.headerSize = 12;
    core.bitCount = 8;
    core.palette = DistinctPalette(256, 3);
    // The info header is read as 40 bytes before its size is looked at.
    const std::vector<uint8_t> coreFile = BmpBytes(core);
    const std::vector<uint8_t> full = BmpBytes(BmpFixture{});
    const std::vector<std::vector<uint8_t>> files = {
        {},
        std::vector<uint8_t>(full.begin(), full.begin() + 13),
        std::vector<uint8_t>(full.begin(), full.begin() + 14),
        std::vector<uint8_t>(full.begin(), full.begin() + 53),
        std::vector<uint8_t>(coreFile.begin(), coreFile.begin() + 14 + 39),
    };
    for (size_t i = 0; i < files.size(); ++i) {
        CRasterImageBMP fresh;
        const std::string path = dir.File("short.bmp");
        WriteBytes(path, files[i]);
        EXPECT_FALSE(fresh.LoadFile(path.c_str())) << files[i].size() << " bytes";
        EXPECT_STREQ(fresh.m_info.errorText, "BMP header is cut short");
    }
}

TEST_F(BmpCodec, TruncatedPixelsStillLoadWithAWarning) {
    CRasterImageBMP source;
    FillPattern(source, 5, 4, 24);
    const std::string path = dir.File("t.bmp");
    ASSERT_TRUE(source.SaveFile(path.c_str()));
    std::vector<uint8_t> bytes = ReadBytes(path);
    bytes.resize(54 + 16 + 7);  // one whole row, part of the next
    ASSERT_TRUE(LoadBytes(bytes));
    EXPECT_EQ(codec.m_header.biHeight, 4);
    EXPECT_EQ(RowPixels(codec, 0), RowPixels(source, 0));
    EXPECT_EQ(std::memcmp(codec.m_info.pBits + 16, source.m_info.pBits + 16, 7), 0);
    EXPECT_EQ(RowPixels(codec, 3), std::vector<uint8_t>(15, 0));
    EXPECT_EQ(codec.m_warnings, std::vector<std::string>{"file is cut short: 1 of 4 rows"});

    bytes.resize(54);  // header only
    ASSERT_TRUE(LoadBytes(bytes));
    EXPECT_EQ(RowPixels(codec, 0), std::vector<uint8_t>(15, 0));
    EXPECT_EQ(codec.m_warnings, std::vector<std::string>{"file is cut short: 0 of 4 rows"});

    bytes = ReadBytes(path);  // whole: no word
    ASSERT_TRUE(LoadBytes(bytes));
    EXPECT_TRUE(codec.m_warnings.empty());
}

TEST_F(BmpCodec, TopDownRowsLoadUpright) {
    BmpFixture file;
    file.width = 1;
    file.height = -3;
    file.pixels = {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0};  // top row first
    ASSERT_TRUE(LoadBytes(BmpBytes(file)));
    EXPECT_EQ(codec.m_header.biHeight, 3);
    EXPECT_EQ(RowPixels(codec, 0), (std::vector<uint8_t>{3, 3, 3}));
    EXPECT_EQ(RowPixels(codec, 2), (std::vector<uint8_t>{1, 1, 1}));

    file.pixels.resize(4);  // truncated: only the top row arrives
    ASSERT_TRUE(LoadBytes(BmpBytes(file)));
    EXPECT_EQ(RowPixels(codec, 2), (std::vector<uint8_t>{1, 1, 1}));
    EXPECT_EQ(RowPixels(codec, 0), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(codec.m_warnings, std::vector<std::string>{"file is cut short: 1 of 3 rows"});
}

TEST_F(BmpCodec, SixteenAndThirtyTwoBitsBecomeTwentyFour) {
    BmpFixture rgb16;
    rgb16.width = 5;
    rgb16.height = -1;  // widened rows may come top-down as well
    rgb16.bitCount = 16;
    // 5-5-5: blue in the low bits; 0x4210 has 16 in every channel.
    rgb16.pixels = {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0xFF, 0x7F, 0x10, 0x42, 0, 0};
    ASSERT_TRUE(LoadBytes(BmpBytes(rgb16)));
    EXPECT_EQ(codec.m_header.biBitCount, 24);
    EXPECT_EQ(codec.m_header.biHeight, 1);
    EXPECT_EQ(RowPixels(codec, 0), (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255,
                                                         255, 132, 132, 132}));

    BmpFixture rgb32;
    rgb32.width = 2;
    rgb32.height = 2;
    rgb32.bitCount = 32;
    rgb32.pixels = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99};
    ASSERT_TRUE(LoadBytes(BmpBytes(rgb32)));
    EXPECT_EQ(codec.m_header.biBitCount, 24);
    EXPECT_EQ(codec.m_info.rowBytes, 8);
    EXPECT_EQ(RowPixels(codec, 0), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(RowPixels(codec, 1), (std::vector<uint8_t>{7, 8, 9, 10, 11, 12}));
}

TEST_F(BmpCodec, TwoBitIndicesBecomeFourBit) {
    BmpFixture file;
    file.width = 5;
    file.bitCount = 2;
    file.clrUsed = 4;
    file.palette = DistinctPalette(4, 4);
    file.pixels = {0x1B, 0xC0, 0, 0};  // indices 0, 1, 2, 3, 3
    ASSERT_TRUE(LoadBytes(BmpBytes(file)));
    EXPECT_EQ(codec.m_header.biBitCount, 4);
    EXPECT_EQ(RowPixels(codec, 0), (std::vector<uint8_t>{0x01, 0x23, 0x30}));
    const std::vector<uint8_t> palette = PaletteBytes(codec);
    EXPECT_EQ(std::vector<uint8_t>(palette.begin(), palette.begin() + 16), file.palette);
}

TEST_F(BmpCodec, HostileSizesFailWithoutBlock) {
    struct {
        int32_t width, height;
        uint16_t bits;
        const char* reason;
    } cases[] = {
        {0, 1, 24, "cannot make an image of 0\u00d71 pixels"},
        {1, 0, 24, "cannot make an image of 1\u00d70 pixels"},
        {-127, 64, 1, "cannot make an image of -127\u00d764 pixels"},
        {3000000, 2000000, 24, "image is 3000000\u00d72000000, above the 256-megapixel limit"},
        {1, INT32_MIN, 8, "image is 1\u00d72147483648, above the 256-megapixel limit"},
        {INT32_MAX, 1, 24, "image is 2147483647\u00d71, above the 256-megapixel limit"},
        {65536, 65536, 8, "image is 65536\u00d765536, above the 256-megapixel limit"},
    };
    for (const auto& c : cases) {
        BmpFixture file;
        file.width = c.width;
        file.height = c.height;
        file.bitCount = c.bits;
        file.pixels = {1, 2, 3, 4};
        CRasterImageBMP fresh;
        const std::string path = dir.File("hostile.bmp");
        WriteBytes(path, BmpBytes(file));
        EXPECT_FALSE(fresh.LoadFile(path.c_str())) << c.width << "x" << c.height;
        EXPECT_FALSE(fresh.IsValid());
        EXPECT_STREQ(fresh.m_info.errorText, c.reason);
    }
}

TEST_F(BmpCodec, SaveFileNullPathUsesRecordedPath) {
    const std::string path = dir.File("recorded.bmp");
    FillPattern(codec, 2, 2, 24);
    ASSERT_TRUE(codec.SaveFile(path.c_str()));
    EXPECT_STREQ(codec.m_info.filePath, path.c_str());
    FillPattern(codec, 4, 1, 8);
    ASSERT_TRUE(codec.SaveFile(nullptr));
    CRasterImageBMP back;
    ASSERT_TRUE(back.LoadFile(path.c_str()));
    EXPECT_EQ(back.m_header.biWidth, 4);
    EXPECT_EQ(back.m_header.biBitCount, 8);
}

TEST_F(BmpCodec, SaveRefusesEmptyImageAndReportsFailedWrites) {
    const std::string path = dir.File("empty.bmp");
    EXPECT_FALSE(codec.SaveFile(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));

    FillPattern(codec, 64, 64, 24);
    EXPECT_FALSE(codec.SaveFile(dir.File("missing/out.bmp").c_str()));
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(codec.SaveFile("/dev/full")) << "a full disk is not a saved file";
    }
}

}  // namespace
