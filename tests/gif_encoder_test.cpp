/*
 * Saves images of 1, 4 and 8 bits as GIF and checks the result in two ways: against the bytes the
 * format calls for, and by loading the file again. SaveGif writes out.gif into the caller's
 * directory and works out where the image data starts; SplitSubBlocks then joins the data blocks
 * so that UnpackCodes can turn them back into LZW codes. The last tests cover images that cannot
 * be stored and outputs that cannot be opened or written.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/gif.h"
#include "tests/support/gif_bytes.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Pixel index at column x of block row y, for 1-, 4- and 8-bit rows.
int PixelIndex(const CRasterImage& image, int x, int y) {
    const int bits = image.m_header.biBitCount;
    const uint8_t* row = image.m_info.pBits + int64_t{y} * image.m_info.rowBytes;
    const int bit = x * bits;
    // Pixels are packed from the high bit down. At 4 bits, x = 3 starts at bit 12, so byte 1 is
    // shifted by 0 and its low half remains; at 1 bit, x = 0 shifts byte 0 by 7.
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
}

struct WrittenGif {
    std::vector<uint8_t> bytes;
    size_t dataStart;  // offset of the minimum code size byte
};

// The file stays in dir under the fixed name out.gif, which the round-trip tests load again. A
// second save into the same directory replaces it.
WrittenGif SaveGif(CRasterImage& image, const TempDir& dir) {
    const std::string path = dir.File("out.gif");
    EXPECT_TRUE(image.Save(path.c_str(), FORMAT_GIF)) << image.m_info.errorText;
    WrittenGif gif{ReadBytes(path), 0};
    // 6 signature and 7 screen bytes, 3 bytes per colour, then a 10-byte image descriptor. Two
    // colours give 13 + 6 + 10 = 29. This holds only while the encoder puts no extension before
    // the image and writes no local table.
    gif.dataStart = 13 + 3 * size_t(image.m_header.biClrUsed) + 10;
    return gif;
}

// Lengths of the data sub-blocks and their joined bytes; the terminator ends them.
void SplitSubBlocks(const WrittenGif& gif, std::vector<size_t>* lengths,
                    std::vector<uint8_t>* data) {
    // Skips the minimum code size byte. From here pos stands on a length byte at each turn of the
    // loop, and a length of 0 is the terminator.
    size_t pos = gif.dataStart + 1;
    while (pos < gif.bytes.size() && gif.bytes[pos] != 0) {
        const size_t n = gif.bytes[pos];
        lengths->push_back(n);
        data->insert(data->end(), gif.bytes.begin() + long(pos + 1),
                     gif.bytes.begin() + long(pos + 1 + n));
        pos += 1 + n;
    }
    // ASSERT_EQ can only be used in a function returning void, which is why the results come back
    // through pointers. It leaves this helper but not the test, and it guards the read of the
    // trailer at pos + 1.
    ASSERT_EQ(pos + 2, gif.bytes.size()) << "terminator and trailer end the file";
    EXPECT_EQ(gif.bytes[pos + 1], 0x3B);
}

}  // namespace

// The smallest case that can be checked by hand. Codes are packed from the low bit up: 4 + (1 <<
// 3) gives 0x0C, two zero codes follow, the 1 at bit 12 gives 0x10 and the 5 at bit 16 gives 0x05.
// The codes grow to 4 bits once entry 8 exists.
TEST(GifEncoder, OneBitTwoByTwoExactBytes) {
    CRasterImage image;
    ASSERT_NE(image.Create(2, 2, 1), nullptr);
    // RGBQUAD holds blue first, while the file stores red first, so 30, 20, 10 must come out as
    // 10, 20, 30.
    image.GetPalette()[0] = RGBQUAD{30, 20, 10, 0};
    image.GetPalette()[1] = RGBQUAD{50, 100, 200, 0};
    image.m_info.pBits[0] = 0x40;                      // bottom row 0, 1
    image.m_info.pBits[image.m_info.rowBytes] = 0x80;  // top row 1, 0
    TempDir dir;
    // Codes 4 1 0 0 at 3 bits, then 1 and the end code 5 at 4 bits.
    const std::vector<uint8_t> expected = {
        'G',  'I', 'F',  '8',  '7',  'a', 2,   0, 2, 0, 0x80, 0, 0,  // screen
        10,   20,  30,   200,  100,  50,                             // colour table
        0x2C, 0,   0,    0,    0,    2,   0,   2, 0, 0,              // image descriptor
        2,    3,   0x0C, 0x10, 0x05, 0,   0x3B};                     // data, terminator, trailer
    EXPECT_EQ(SaveGif(image, dir).bytes, expected);
}

// flags is the packed screen byte: bit 7 announces a global table, bits 4 to 6 hold the colour
// depth less one, and the low three bits n mean 2^(n+1) entries. 0xB3 thus stands for 4 bits and
// 16 entries. One-bit images use code size 2, the smallest the format allows.
struct HeaderCase {
    uint16_t bits;
    uint8_t flags;
    int minCodeSize;
};

class GifEncoderHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(GifEncoderHeader, ScreenTableAndFirstCodes) {
    const HeaderCase& c = GetParam();
    CRasterImage image;
    FillPattern(image, 5, 3, c.bits);
    TempDir dir;
    const WrittenGif gif = SaveGif(image, dir);
    ASSERT_GT(gif.bytes.size(), gif.dataStart + 4);
    EXPECT_EQ(gif.bytes[10], c.flags);
    for (uint32_t i = 0; i < image.m_header.biClrUsed; ++i) {
        const RGBQUAD q = image.GetPalette()[i];
        EXPECT_EQ(gif.bytes[13 + 3 * i], q.rgbRed);
        EXPECT_EQ(gif.bytes[14 + 3 * i], q.rgbGreen);
        EXPECT_EQ(gif.bytes[15 + 3 * i], q.rgbBlue);
    }
    // Ten bytes before the data is the separator that opens the image descriptor, and the byte
    // just before the data is the descriptor's flags. Finding both in place also confirms the
    // offset SaveGif computed.
    EXPECT_EQ(gif.bytes[gif.dataStart - 10], 0x2C);
    EXPECT_EQ(gif.bytes[gif.dataStart - 1], 0) << "no local table, not interlaced";
    EXPECT_EQ(gif.bytes[gif.dataStart], c.minCodeSize);

    std::vector<size_t> lengths;
    std::vector<uint8_t> data;
    SplitSubBlocks(gif, &lengths, &data);
    const std::vector<int> codes = UnpackCodes(c.minCodeSize, data);
    // Clear, at least one pixel code and end.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), 1 << c.minCodeSize);
    // The table is empty after a clear, so the first pixel code has to be a plain root. Rows are
    // stored bottom first, which makes row 2 the top of a picture 3 high, and that is where a GIF
    // begins.
    EXPECT_EQ(codes[1], PixelIndex(image, 0, 2)) << "first pixel of the top row";
    EXPECT_EQ(codes.back(), (1 << c.minCodeSize) + 1);
    // The clear code is the first code, at minimum code size + 1 bits.
    EXPECT_EQ((data[0] | data[1] << 8) & ((1 << (c.minCodeSize + 1)) - 1), 1 << c.minCodeSize);
}

INSTANTIATE_TEST_SUITE_P(Depths, GifEncoderHeader,
                         ::testing::Values(HeaderCase{1, 0x80, 2}, HeaderCase{4, 0xB3, 4},
                                           HeaderCase{8, 0xF7, 8}),
                         [](const auto& info) { return std::to_string(info.param.bits) + "Bit"; });

// In a single-colour image each code covers about one pixel more than the one before, so 490,000
// pixels take roughly 990 codes. That is still over a thousand bytes, enough for several full
// blocks. Only the last block may be shorter.
TEST(GifEncoder, SubBlocksHold254Bytes) {
    CRasterImage image;
    ASSERT_NE(image.Create(700, 700, 8), nullptr);  // one colour: long runs
    TempDir dir;
    std::vector<size_t> lengths;
    std::vector<uint8_t> data;
    SplitSubBlocks(SaveGif(image, dir), &lengths, &data);
    ASSERT_GT(lengths.size(), 2u);
    for (size_t i = 0; i + 1 < lengths.size(); ++i) {
        EXPECT_EQ(lengths[i], 254u) << "block " << i;
    }
    EXPECT_GE(lengths.back(), 1u);
    EXPECT_LE(lengths.back(), 254u);
}

TEST(GifEncoder, FullTableSendsItsPrefixThenAClear) {
    CRasterImage image;
    ASSERT_NE(image.Create(100, 100, 8), nullptr);
    // A fixed seed gives the same noise on each run. Noise rarely repeats, so the codes stay short
    // and 10,000 pixels fill the table more than once.
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < image.m_header.biSizeImage; ++i) {
        seed = seed * 1103515245u + 12345u;
        image.m_info.pBits[i] = uint8_t(seed >> 24);
    }
    TempDir dir;
    std::vector<size_t> lengths;
    std::vector<uint8_t> data;
    SplitSubBlocks(SaveGif(image, dir), &lengths, &data);
    const std::vector<int> codes = UnpackCodes(8, data);
    std::vector<size_t> clears;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == 256) {
            clears.push_back(i);
        }
    }
    // 3838 codes fill entries 258..4095; the 3839th miss goes out, then the clear.
    ASSERT_GE(clears.size(), 2u);
    // Positions count codes, not pixels: the clear at 0, then 3839 codes, then the next clear at
    // 3840. A match in the noise makes a code cover more pixels but does not move the clear, since
    // each code still adds one entry.
    EXPECT_EQ(clears[0], 0u);
    EXPECT_EQ(clears[1], 3840u);
    for (size_t k = 1; k < clears.size(); ++k) {
        EXPECT_EQ(clears[k] - clears[k - 1], 3840u);
    }
    EXPECT_EQ(codes.back(), 257);

    // Reading the file back shows that the decoder empties its table and narrows its codes at the
    // same points as the encoder.
    CRasterImage back;
    ASSERT_TRUE(back.Load(dir.File("out.gif").c_str(), FORMAT_GIF));
    for (int y = 0; y < 100; ++y) {
        EXPECT_EQ(RowPixels(back, y), RowPixels(image, y)) << y;
    }
}

struct RoundTripCase {
    uint16_t bits;
    int32_t width;
    int32_t height;
};

class GifRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The loaded image has 8 bits whatever the source had, so pixels are compared as indices, each
// read at its own image's depth, and only the colours the source uses are compared.
TEST_P(GifRoundTrip, ReadsBackTheSameIndicesAndColours) {
    const RoundTripCase& c = GetParam();
    CRasterImage image;
    FillPattern(image, c.width, c.height, c.bits);
    TempDir dir;
    SaveGif(image, dir);
    CRasterImage back;
    ASSERT_TRUE(back.Load(dir.File("out.gif").c_str(), FORMAT_GIF));
    ASSERT_EQ(back.m_header.biBitCount, 8);
    ASSERT_EQ(back.m_header.biWidth, c.width);
    ASSERT_EQ(back.m_header.biHeight, c.height);
    EXPECT_EQ(back.m_info.transparentIndex, -1);
    for (uint32_t i = 0; i < image.m_header.biClrUsed; ++i) {
        uint8_t r1, g1, b1, r2, g2, b2;
        image.GetPaletteColor(int(i), &r1, &g1, &b1);
        back.GetPaletteColor(int(i), &r2, &g2, &b2);
        EXPECT_EQ(std::make_tuple(r1, g1, b1), std::make_tuple(r2, g2, b2)) << i;
    }
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            ASSERT_EQ(PixelIndex(back, x, y), PixelIndex(image, x, y)) << x << "," << y;
        }
    }
}

// Widths 13 at 1 bit and 9 at 4 bits end partway through a byte, so padding bits taken for pixels
// would show up. 1 x 1 is the shortest possible stream.
INSTANTIATE_TEST_SUITE_P(Depths, GifRoundTrip,
                         ::testing::Values(RoundTripCase{1, 13, 7}, RoundTripCase{4, 9, 5},
                                           RoundTripCase{8, 1, 1}, RoundTripCase{8, 301, 257},
                                           RoundTripCase{1, 1000, 90},
                                           // wider than a 16-bit signed count
                                           RoundTripCase{8, 40000, 2}),
                         [](const auto& info) {
                             return std::to_string(info.param.bits) + "Bit" +
                                    std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// The order matters: the checks that no file exists must come before the 65535-wide save, which
// succeeds and creates out.gif at the same path.
TEST(GifEncoder, RefusedImages) {
    TempDir dir;
    const std::string path = dir.File("out.gif");

    CRasterImage colour;
    FillPattern(colour, 4, 4, 24);
    EXPECT_FALSE(colour.Save(path.c_str(), FORMAT_GIF));
    EXPECT_STREQ(colour.m_info.errorText, "GIF Images must be 8 bit or less");
    EXPECT_FALSE(std::filesystem::exists(path));

    CRasterImage empty;
    EXPECT_FALSE(empty.Save(path.c_str(), FORMAT_GIF));
    EXPECT_STREQ(empty.m_info.errorText, kEmptyImage);
    EXPECT_FALSE(std::filesystem::exists(path));

    // Sides are 16-bit in the file: wider images are refused, not wrapped.
    CRasterImage wide;
    ASSERT_NE(wide.Create(65536, 1, 8), nullptr);
    EXPECT_FALSE(wide.Save(path.c_str(), FORMAT_GIF));
    EXPECT_FALSE(std::filesystem::exists(path));
    // 65535 is the largest side a 16-bit field can hold, so this width must still be accepted.
    ASSERT_NE(wide.Create(65535, 1, 8), nullptr);
    EXPECT_TRUE(wide.Save(path.c_str(), FORMAT_GIF));

    CRasterImage palette;
    FillPattern(palette, 4, 4, 8);
    // The directory named missing was never created, so opening the file fails although the image
    // itself could be saved.
    EXPECT_FALSE(palette.Save(dir.File("missing/out.gif").c_str(), FORMAT_GIF));
    EXPECT_STREQ(palette.m_info.errorText, "Can't open GIF for writing");
}

// Linux lets /dev/full be opened but fails writes to it for lack of space, so this reaches the
// write error and not the open error tested above.
TEST(GifEncoder, FullDiskIsAWriteError) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    CRasterImage image;
    FillPattern(image, 64, 64, 8);
    EXPECT_FALSE(image.Save("/dev/full", FORMAT_GIF));
    EXPECT_STREQ(image.m_info.errorText, "Write Error in GIF file");
}
