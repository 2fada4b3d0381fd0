/*
 * Checks PNG reading and writing from both sides. Decoding tests write files of a chosen layout
 * with the fixture, load them and compare pixels and palette with the functions that produced the
 * samples. Saving tests take the written file apart, once as raw chunks and once through libpng,
 * and then load it again. Images keep their rows bottom-up and true colour as blue, green, red,
 * while PNG stores rows top-down as red, green, blue, so the helpers and expected values convert
 * between the two. Damaged input is fed through a tracked stream that shows whether the codec
 * closed it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "codecs/png.h"
#include "tests/support/png_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/tracked_stream.h"

namespace {

using testing_support::PngFile;
using testing_support::ReadBytes;
using testing_support::RowPixels;
using testing_support::TempDir;
using testing_support::TrackedStream;
using testing_support::WriteBytes;

// One chunk of a PNG file: its four-letter type and its data, without the length and the CRC
// around them.
struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

std::vector<Chunk> Chunks(const std::vector<uint8_t>& file) {
    std::vector<Chunk> chunks;
    // The first chunk starts after the 8-byte signature. Each has 12 bytes besides its data:
    // length, type and CRC of 4 bytes each. IHDR at 8 with 13 bytes of data therefore puts the
    // next chunk at 33. Lengths are taken at their word, so the file has to be complete.
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t length =
            size_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        // The data begins 8 bytes into the chunk, and the type is the 4 bytes just before it.
        const auto begin = file.begin() + long(at) + 8;
        chunks.push_back(Chunk{std::string(file.begin() + long(at) + 4, begin),
                               std::vector<uint8_t>(begin, begin + long(length))});
        at += length + 12;
    }
    return chunks;
}

// Rows of a file as stored (after inflating and unfiltering), top row first.
std::vector<std::vector<uint8_t>> StoredRows(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    // No transformations are requested from libpng, so pixels narrower than a byte stay packed: a
    // row of 21 pixels at 4 bits has 11 bytes.
    std::vector<std::vector<uint8_t>> rows(png_get_image_height(png, info),
                                           std::vector<uint8_t>(png_get_rowbytes(png, info)));
    for (auto& row : rows) {
        // One pass over the rows is enough only for a file that is not interlaced, which the
        // saving test checks for its output.
        png_read_row(png, row.data(), nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return rows;
}

// Index of pixel (x, top) of a palette image, counting rows from the top.
unsigned IndexAt(const CRasterImage& image, int x, int top) {
    // Rows are stored from the bottom up: in an image of 5 rows, top 0 is stored row 4.
    const uint8_t* row =
        image.m_info.pBits + (image.m_header.biHeight - 1 - top) * image.m_info.rowBytes;
    switch (image.m_header.biBitCount) {
        case 1:
            // The leftmost pixel is the highest bit: pixel 9 is in byte 1, shifted down by 6.
            return (row[x / 8] >> (7 - x % 8)) & 1;
        case 4:
            // Even pixels are in the high half of the byte, odd ones in the low half.
            return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
        default:
            return row[x];
    }
}

// Blue, green, red of pixel (x, top) of a 24-bit image.
std::vector<int> BgrAt(const CRasterImage& image, int x, int top) {
    const uint8_t* p =
        image.m_info.pBits + (image.m_header.biHeight - 1 - top) * image.m_info.rowBytes + 3 * x;
    return {p[0], p[1], p[2]};
}

// Every layout is read twice: plain and Adam7-interlaced, with the same result.
class PngDecodeTest : public testing::TestWithParam<bool> {
protected:
    // The file is taken by value, so setting the interlacing does not change the caller's copy. A
    // failed ASSERT here leaves only this function; the calling test carries on with the image as
    // it is.
    void Load(PngFile file, CRasterImage& image) {
        file.interlaced = GetParam();
        file.Write(m_dir.File("in.png"));
        ASSERT_TRUE(image.Load(m_dir.File("in.png").c_str(), FORMAT_PNG));
        ASSERT_EQ(image.m_header.biWidth, int32_t(file.width));
        ASSERT_EQ(image.m_header.biHeight, int32_t(file.height));
    }

    // Belongs to one test, whose cases write the same name in it one after the other.
    TempDir m_dir;
};

TEST_P(PngDecodeTest, GreyFilesKeepSamplesAsIndicesIntoTheGreyRamp) {
    // The functions give the sample written for a pixel and the index expected for it. They are
    // plain function pointers, so the lambdas below cannot capture anything.
    struct {
        int bitDepth;
        uint16_t imageBits;
        unsigned (*sample)(png_uint_32 x, png_uint_32 y);
        unsigned (*index)(unsigned sample);  // index the image holds for a sample
        int levels[4];                       // palette entries 0 to 3, as far as they go
    } cases[] = {
        // Full-range levels: black and white, and steps of 17.
        {1,
         1,
         [](png_uint_32 x, png_uint_32 y) { return unsigned(x + y) % 2; },
         [](unsigned v) { return v; },
         {0, 255}},
        {4,
         4,
         [](png_uint_32 x, png_uint_32 y) { return unsigned(x * 3 + y) % 16; },
         [](unsigned v) { return v; },
         {0, 17, 34, 51}},
        {8,
         8,
         [](png_uint_32 x, png_uint_32 y) { return unsigned(x * 19 + y * 7) & 0xFF; },
         [](unsigned v) { return v; },
         {0, 1, 2, 3}},
        // 16-bit samples become their high byte in an 8-bit image.
        {16,
         8,
         [](png_uint_32 x, png_uint_32 y) { return unsigned(x * 4999 + y * 811) & 0xFFFF; },
         [](unsigned v) { return v >> 8; },
         {0, 1, 2, 3}},
        // 2-bit samples stay indices in a 4-bit image whose first entries are the grey levels.
        {2,
         4,
         [](png_uint_32 x, png_uint_32 y) { return unsigned(x + 2 * y) % 4; },
         [](unsigned v) { return v; },
         {0, 85, 170, 255}},
    };
    for (const auto& c : cases) {
        PngFile file;
        file.bitDepth = c.bitDepth;
        file.Fill(1, [&](png_uint_32 x, png_uint_32 y, int) { return c.sample(x, y); });
        CRasterImage image;
        Load(file, image);
        ASSERT_EQ(image.m_header.biBitCount, c.imageBits) << "depth " << c.bitDepth;
        // A 1-bit image has only two palette entries, so the bound by biClrUsed keeps the check to
        // the two levels listed for it.
        for (uint32_t i = 0; i < 4 && i < image.m_header.biClrUsed; ++i) {
            EXPECT_EQ(image.GetPalette()[i].rgbRed, c.levels[i]) << "depth " << c.bitDepth;
            EXPECT_EQ(image.GetPalette()[i].rgbBlue, c.levels[i]) << "depth " << c.bitDepth;
        }
        for (png_uint_32 y = 0; y < file.height; ++y) {
            for (png_uint_32 x = 0; x < file.width; ++x) {
                // At 16 bits, pixel (1, 0) holds the sample 4999, or 0x1387, and the index
                // expected is its high byte, 0x13.
                ASSERT_EQ(IndexAt(image, int(x), int(y)), c.index(c.sample(x, y)))
                    << "depth " << c.bitDepth << " at " << x << "," << y;
            }
        }
    }
}

// A 2-bit file is widened to a 4-bit image because the image has no 2-bit layout here, but indices
// and colours stay as they were.
TEST_P(PngDecodeTest, PaletteFilesKeepTheirIndicesAndPlteWhateverTheirTrns) {
    struct {
        int bitDepth;
        uint16_t imageBits;
        unsigned entries;
    } cases[] = {{8, 8, 100}, {2, 4, 4}, {4, 4, 16}, {1, 1, 2}};
    for (const auto& c : cases) {
        PngFile file;
        file.colorType = PNG_COLOR_TYPE_PALETTE;
        file.bitDepth = c.bitDepth;
        for (unsigned i = 0; i < c.entries; ++i) {
            // The products are cut to a byte: entry 99 has red 199, green 101 and blue 693 - 512 =
            // 181. Red alone already differs between all entries, so a shifted palette would show.
            file.palette.push_back(png_color{uint8_t(i * 2 + 1), uint8_t(200 - i), uint8_t(i * 7)});
        }
        // Entry 0 is fully transparent and entry 1 about half. The image still has to hold the
        // plain palette colours and report no transparent index.
        file.paletteAlpha = {0, 128};
        const auto index = [&](png_uint_32 x, png_uint_32 y) {
            // The remainder keeps the index inside the palette, also where it has fewer entries
            // than the bit depth allows.
            return (x * 3 + y * 5) % c.entries;
        };
        file.Fill(1, [&](png_uint_32 x, png_uint_32 y, int) { return index(x, y); });
        CRasterImage image;
        Load(file, image);
        ASSERT_EQ(image.m_header.biBitCount, c.imageBits) << "depth " << c.bitDepth;
        EXPECT_EQ(image.m_info.transparentIndex, -1);
        for (unsigned i = 0; i < c.entries; ++i) {
            const RGBQUAD q = image.GetPalette()[i];
            EXPECT_TRUE(q.rgbRed == file.palette[i].red && q.rgbGreen == file.palette[i].green &&
                        q.rgbBlue == file.palette[i].blue)
                << "depth " << c.bitDepth << " entry " << i;
        }
        for (png_uint_32 y = 0; y < file.height; ++y) {
            for (png_uint_32 x = 0; x < file.width; ++x) {
                ASSERT_EQ(IndexAt(image, int(x), int(y)), index(x, y))
                    << "depth " << c.bitDepth << " at " << x << "," << y;
            }
        }
    }
}

TEST_P(PngDecodeTest, RgbFilesOfEightAndSixteenBitsGiveTheSameBlueGreenRedImage) {
    // Channel c is 0 for red, 1 for green and 2 for blue, the order in which PNG stores them.
    const auto sample = [](png_uint_32 x, png_uint_32 y, int c) {
        return unsigned(x * 17 + y * 29 + c * 80) & 0xFF;
    };
    PngFile eight;
    eight.colorType = PNG_COLOR_TYPE_RGB;
    eight.Fill(3, sample);
    PngFile sixteen = eight;
    sixteen.bitDepth = 16;
    sixteen.Fill(3, [&](png_uint_32 x, png_uint_32 y, int c) {
        // The low bytes vary, so rounding to the nearest 8-bit value would not always give the
        // same result as dropping them.
        return sample(x, y, c) << 8 | (x * 13 + c) % 256;  // the low byte is dropped
    });
    CRasterImage a, b;
    Load(eight, a);
    Load(sixteen, b);
    ASSERT_EQ(a.m_header.biBitCount, 24);
    ASSERT_EQ(b.m_header.biBitCount, 24);
    for (png_uint_32 y = 0; y < eight.height; ++y) {
        EXPECT_EQ(RowPixels(a, int32_t(y)), RowPixels(b, int32_t(y))) << "row " << y;
        for (png_uint_32 x = 0; x < eight.width; ++x) {
            // Channel 2 comes first because the image holds blue, green, red.
            const std::vector<int> want = {int(sample(x, y, 2)), int(sample(x, y, 1)),
                                           int(sample(x, y, 0))};
            ASSERT_EQ(BgrAt(a, int(x), int(y)), want) << x << "," << y;
        }
    }
}

TEST_P(PngDecodeTest, AlphaIsCompositedOverTheBackgroundColour) {
    // Pixel x = 0 of every row is fully transparent, the rest opaque.
    struct {
        int colorType, bitDepth, channels;
    } cases[] = {{PNG_COLOR_TYPE_RGB_ALPHA, 8, 4},
                 {PNG_COLOR_TYPE_RGB_ALPHA, 16, 4},
                 {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2},
                 {PNG_COLOR_TYPE_GRAY_ALPHA, 16, 2}};
    for (const auto& c : cases) {
        PngFile file;
        file.colorType = c.colorType;
        file.bitDepth = c.bitDepth;
        // Multiplying by 257 repeats a byte in both halves: 255 becomes 65535 and 0xAB becomes
        // 0xABAB. The high byte is then the 8-bit value, so both depths share one set of expected
        // pixels.
        const unsigned scale = c.bitDepth == 16 ? 257 : 1;
        const auto colour = [](png_uint_32 x, png_uint_32 y, int ch) {
            return unsigned(x * 11 + y * 23 + ch * 60) & 0xFF;
        };
        file.Fill(c.channels, [&](png_uint_32 x, png_uint_32 y, int ch) {
            // The last channel is alpha in both colour types, index 3 for RGB and 1 for grey.
            if (ch == c.channels - 1) {
                return x == 0 ? 0u : 255u * scale;
            }
            return colour(x, y, ch) * scale;
        });
        CRasterImage image;
        Load(file, image);
        ASSERT_EQ(image.m_header.biBitCount, 24) << "colour type " << c.colorType;
        for (png_uint_32 y = 0; y < file.height; ++y) {
            // With alpha 0 nothing of the pixel's own colour is left, only the background: red 31,
            // green 127, blue 255. As this is not a grey, the grey files have to become 24-bit
            // images too.
            EXPECT_EQ(BgrAt(image, 0, int(y)), (std::vector<int>{255, 127, 31}))
                << "colour type " << c.colorType << "/" << c.bitDepth << " row " << y;
            for (png_uint_32 x = 1; x < file.width; ++x) {
                // A grey file has one colour channel, which stands for all three in the image.
                const bool grey = c.channels == 2;
                const std::vector<int> want = {int(colour(x, y, grey ? 0 : 2)),
                                               int(colour(x, y, grey ? 0 : 1)),
                                               int(colour(x, y, 0))};
                ASSERT_EQ(BgrAt(image, int(x), int(y)), want)
                    << "colour type " << c.colorType << "/" << c.bitDepth << " at " << x << ","
                    << y;
            }
        }
    }
}

// Blending in linear light, or correcting for the gamma a chunk declares, would give other
// numbers, so the same result is expected for each set of chunks.
TEST_P(PngDecodeTest, ColourSpaceChunksDoNotChangeTheComposite) {
    // (200, 100, 50) at alpha 128 over (31, 127, 255), blended in sample values.
    const std::vector<int> want = {152, 113, 116};
    const std::vector<std::vector<std::string>> chunkSets = {
        {}, {"gAMA"}, {"sRGB"}, {"cHRM"}, {"gAMA", "cHRM"}};
    for (const auto& chunks : chunkSets) {
        PngFile file;
        file.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        file.colourChunks = chunks;
        file.Fill(4, [](png_uint_32, png_uint_32, int ch) {
            static constexpr unsigned kPixel[4] = {200, 100, 50, 128};
            return kPixel[ch];
        });
        CRasterImage image;
        Load(file, image);
        const std::string name = chunks.empty() ? "no chunk" : chunks[0];
        // Each channel is (colour * 128 + background * 127) / 255, rounded. Blue is (6400 + 32385)
        // / 255 = 152.1, green (12800 + 16129) / 255 = 113.4 and red (25600 + 3937) / 255 = 115.8,
        // which give 152, 113 and 116.
        EXPECT_EQ(BgrAt(image, 0, 0), want) << name;
        // In the interlaced file this pixel arrives in the second Adam7 pass and pixel (0, 0) in
        // the first, so the blending is seen in more than one pass.
        EXPECT_EQ(BgrAt(image, 12, 8), want) << name;
    }
}

// Runs each test of the class once per parameter; Load passes the parameter on to the file as its
// interlaced flag.
INSTANTIATE_TEST_SUITE_P(Files, PngDecodeTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Adam7" : "Plain"; });

TEST(PngDecode, NotPngDataFailsWithTheStreamClosedAndTheLibrarysReason) {
    TempDir dir;
    PngFile file;
    file.Fill(1, [](png_uint_32 x, png_uint_32 y, int) { return (x + y) % 256; });
    file.Write(dir.File("good.png"));
    std::vector<uint8_t> truncated = ReadBytes(dir.File("good.png"));
    // Half of the file still has a valid signature and header, so the failure comes from data that
    // ends too early.
    truncated.resize(truncated.size() / 2);
    // These 13 bytes are enough to hold a whole PNG signature, so the reason is the wrong
    // signature and not the length. The empty file further down has nothing to compare and counts
    // as cut short.
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    const struct {
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {{gif, "Not a PNG file"},
                 {truncated, "PNG file is cut short"},
                 {{}, "PNG file is cut short"}};
    for (const auto& c : cases) {
        TrackedStream stream(c.bytes);
        CRasterImagePNG codec;
        EXPECT_FALSE(codec.Decode(stream.Open())) << c.bytes.size() << " bytes";
        // Decode has to close the stream it is given on failure as well as on success, which the
        // good file below confirms.
        EXPECT_TRUE(stream.closed());
        EXPECT_STREQ(codec.m_info.errorText, c.reason);
    }
    TrackedStream good(ReadBytes(dir.File("good.png")));
    CRasterImagePNG codec;
    EXPECT_TRUE(codec.Decode(good.Open()));
    EXPECT_TRUE(good.closed());
}

// The file with a chunk put in after IHDR: its claimed length, its type, and
// as many bytes of data as it really carries, with a CRC over them.
std::vector<uint8_t> WithChunkAfterHeader(std::vector<uint8_t> file, uint32_t claimed,
                                          const std::string& type, size_t carried) {
    // PNG stores lengths with the high byte first. The claimed length is written as given and may
    // differ from the bytes that follow.
    std::vector<uint8_t> chunk = {uint8_t(claimed >> 24), uint8_t(claimed >> 16),
                                  uint8_t(claimed >> 8), uint8_t(claimed)};
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.resize(chunk.size() + carried, 'x');
    // A chunk's CRC covers its type and data but not its length, hence the start 4 bytes in.
    const uLong crc = crc32(0, chunk.data() + 4, uInt(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.push_back(uint8_t(crc >> shift));
    }
    // The signature takes 8 bytes, the frame of IHDR 12 and its data 13, so the new chunk goes in
    // at byte 33, directly before what followed the header.
    const size_t afterHeader = 8 + 12 + 13;
    file.insert(file.begin() + long(afterHeader), chunk.begin(), chunk.end());
    return file;
}

TEST(PngDecode, AChunkIsRefusedOnlyWhenItClaimsMoreThanTheFileHolds) {
    TempDir dir;
    PngFile file;
    file.Fill(1, [](png_uint_32 x, png_uint_32 y, int) { return (x * y) % 256; });
    file.Write(dir.File("good.png"));
    const std::vector<uint8_t> good = ReadBytes(dir.File("good.png"));
    // A real text of 9 MB, above libpng's own 8 MB chunk default.
    const size_t big = 9u << 20;
    // The claimed and the carried length are equal here, so the chunk is honest and only its size
    // is unusual.
    const std::vector<uint8_t> bigText = WithChunkAfterHeader(good, uint32_t(big), "tEXt", big);
    WriteBytes(dir.File("text.png"), bigText);
    CRasterImagePNG kept;
    EXPECT_TRUE(kept.LoadFile(dir.File("text.png").c_str())) << kept.m_info.errorText;
    // The image after the long text has to be read too; 13 is the width of the fixture's file.
    EXPECT_EQ(kept.m_header.biWidth, 13);
    // A few bytes that claim almost 2 GB: refused before anything is set aside.
    TrackedStream lying(WithChunkAfterHeader(good, 0x72726f72u, "sPLT", 4));
    CRasterImagePNG refused;
    EXPECT_FALSE(refused.Decode(lying.Open()));
    EXPECT_TRUE(lying.closed());
    // The claimed length is still below 2^31 - 1, the largest that PNG allows, so the number alone
    // is legal. It is refused because the file has far fewer bytes than that.
    EXPECT_STREQ(refused.m_info.errorText, "sPLT: chunk data is too large");
}

// The parameter is the number of bits per pixel of the saved image.
class PngSaveTest : public testing::TestWithParam<uint16_t> {};

TEST_P(PngSaveTest, WritesOnlyCriticalChunksAndReloadsTheSameImage) {
    const uint16_t bits = GetParam();
    CRasterImage image;
    // At a width of 21 the last byte of a row is only partly used at 1 bit (5 of 8 pixels) and at
    // 4 bits (1 of 2), so the packing at the row's end is tested as well.
    testing_support::FillPattern(image, 21, 5, bits);
    TempDir dir;
    const std::string path = dir.File("out.png");
    ASSERT_TRUE(image.Save(path.c_str(), FORMAT_PNG));

    const std::vector<Chunk> chunks = Chunks(ReadBytes(path));
    std::vector<std::string> types;
    for (const Chunk& c : chunks) {
        // Neighbouring chunks of the same type are counted once, because the compressed data may
        // be split over several IDAT chunks. A type that came back later would still be listed
        // again.
        if (types.empty() || types.back() != c.type) {
            types.push_back(c.type);
        }
    }
    const bool indexed = bits <= 8;
    const std::vector<std::string> expected =
        indexed ? std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}
                : std::vector<std::string>{"IHDR", "IDAT", "IEND"};
    EXPECT_EQ(types, expected);
    // IHDR holds the width in bytes 0 to 3 and the height in 4 to 7, followed by bit depth, colour
    // type, compression, filter and interlacing.
    const std::vector<uint8_t>& ihdr = chunks[0].data;
    ASSERT_EQ(ihdr.size(), 13u);
    // True colour is stored as three samples of 8 bits, so a 24-bit image has depth 8 in the file.
    EXPECT_EQ(ihdr[8], indexed ? bits : 8);  // bit depth
    EXPECT_EQ(ihdr[9], indexed ? 3 : 2);     // colour type
    EXPECT_EQ(ihdr[12], 0);                  // not interlaced
    if (indexed) {
        const std::vector<uint8_t>& plte = chunks[1].data;
        // PLTE has 3 bytes per entry, red first, while a palette entry in memory has a fourth byte
        // and starts with blue. The entries are therefore compared field by field.
        ASSERT_EQ(plte.size(), 3u * image.m_header.biClrUsed);
        for (uint32_t i = 0; i < image.m_header.biClrUsed; ++i) {
            const RGBQUAD q = image.GetPalette()[i];
            ASSERT_TRUE(plte[3 * i] == q.rgbRed && plte[3 * i + 1] == q.rgbGreen &&
                        plte[3 * i + 2] == q.rgbBlue)
                << "entry " << i;
        }
    }
    // Stored rows: top row first, red-green-blue for true colour.
    const std::vector<std::vector<uint8_t>> rows = StoredRows(path);
    ASSERT_EQ(rows.size(), 5u);
    for (int top = 0; top < 5; ++top) {
        // RowPixels counts from the bottom, so the file's first row is compared with image row 4.
        std::vector<uint8_t> want = RowPixels(image, 4 - top);
        if (!indexed) {
            // The length is given in bytes, not pixels: 63 for 21 pixels. The swap works on the
            // copy, so the image stays as it was for the comparison after reloading.
            CRasterImage::SwapRedBlue(want.data(), int32_t(want.size()));
        }
        EXPECT_EQ(rows[top], want) << "row " << top;
    }

    CRasterImage again;
    ASSERT_TRUE(again.Load(path.c_str(), FORMAT_PNG));
    ASSERT_EQ(again.m_header.biBitCount, image.m_header.biBitCount);
    // This has to hold before the palettes are compared below, since that comparison takes its
    // length from the first image alone.
    ASSERT_EQ(again.m_header.biClrUsed, image.m_header.biClrUsed);
    if (indexed) {
        EXPECT_EQ(std::memcmp(again.GetPalette(), image.GetPalette(), image.GetPaletteBytes()), 0);
    }
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(RowPixels(again, y), RowPixels(image, y)) << "row " << y;
    }
}

// These are the depths that images have in these tests; 2 bits exists only in files.
INSTANTIATE_TEST_SUITE_P(Depths, PngSaveTest, testing::Values(1, 4, 8, 24));

TEST(PngSave, UncreatableFileFailsWithoutTextAndAnEmptyImageWithOne) {
    CRasterImage image;
    testing_support::FillPattern(image, 64, 64, 24);
    EXPECT_FALSE(image.Save("/nonexistent-folder/x.png", FORMAT_PNG));
    // A file that cannot be created leaves the error text empty, which tells it apart from an
    // image that cannot be saved, as below.
    EXPECT_EQ(image.m_info.errorText[0], '\0');
    CRasterImage empty;
    TempDir dir;
    // The folder exists and can be written to, so only the empty image can be the reason for this
    // failure.
    EXPECT_FALSE(empty.Save(dir.File("empty.png").c_str(), FORMAT_PNG));
    EXPECT_STREQ(empty.m_info.errorText, kEmptyImage);
}

}  // namespace
