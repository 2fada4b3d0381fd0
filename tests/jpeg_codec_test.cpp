/*
 * Exercises JPEG reading and writing through CRasterImage and CRasterImageJPG, with libjpeg itself
 * as the independent reference. Decode tests build a file in memory, write it to a temporary
 * folder, load it and compare pixels with a direct library decode or with colours worked out by
 * hand. Encode tests go the other way: they fill a bitmap, save it, and decode the result with the
 * library. The two sides disagree on layout, which shapes most of the index arithmetic: library
 * rows run top first in red, green, blue, while the bitmap block runs bottom first in blue, green,
 * red with padded rows.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "codecs/jpeg.h"
#include "platform/checked_size.h"
#include "platform/gdi.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/tracked_stream.h"

namespace {

using testing_support::Decoded;
using testing_support::DecodeJpeg;
using testing_support::EncodeJpeg;
using testing_support::ReadBytes;
using testing_support::RowPixels;
using testing_support::TempDir;
using testing_support::TrackedStream;
using testing_support::WriteBytes;

// Red comes first, as in library output. The channels are ints, so byte values and plain literals
// both fit without narrowing.
struct Rgb {
    int r, g, b;
};

// Builds interleaved samples, top row first, with no row padding. Values step by 9 per column, 5
// per row and 70 per component, and wrap at 256: column 30 of row 0 gives 270, stored as 14.
// Neighbouring pixels and channels therefore differ, so swapped channels or shifted rows show up.
std::vector<uint8_t> Gradient(int width, int height, int components) {
    std::vector<uint8_t> samples(size_t(width) * height * components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                samples[(size_t(y) * width + x) * components + c] = uint8_t(x * 9 + y * 5 + c * 70);
            }
        }
    }
    return samples;
}

// Expects three readable bytes with red first, so bitmap pixels must be reordered before the call.
// The tolerance absorbs the loss of JPEG compression.
void ExpectNear(const uint8_t* rgb, Rgb want, int tolerance, const std::string& where) {
    EXPECT_NEAR(rgb[0], want.r, tolerance) << where;
    EXPECT_NEAR(rgb[1], want.g, tolerance) << where;
    EXPECT_NEAR(rgb[2], want.b, tolerance) << where;
}

TEST(JpegDecode, GreyFileLoadsAsEightBitWithGreyRamp) {
    TempDir dir;
    const std::vector<uint8_t> file =
        EncodeJpeg(Gradient(19, 11, 1), 19, 11, 1, JCS_GRAYSCALE, JCS_GRAYSCALE);
    WriteBytes(dir.File("grey.jpg"), file);
    // Both decoders read the same compressed bytes, so the loss is already in the file and the
    // pixels can be compared exactly.
    const Decoded want = DecodeJpeg(file);

    CRasterImage image;
    ASSERT_TRUE(image.Load(dir.File("grey.jpg").c_str(), FORMAT_JPG));
    EXPECT_EQ(image.m_header.biBitCount, 8);
    EXPECT_EQ(image.m_header.biClrUsed, 256u);
    for (int i = 0; i < 256; ++i) {
        // Samples are stored as palette indices, so sample 77 shows as grey 77 only if entry 77 is
        // (77, 77, 77).
        const RGBQUAD q = image.GetPalette()[i];
        ASSERT_TRUE(q.rgbRed == i && q.rgbGreen == i && q.rgbBlue == i) << "entry " << i;
    }
    // The first scanline is the last row in the block; samples are stored as read.
    for (int y = 0; y < want.height; ++y) {
        const std::vector<uint8_t> expected(want.At(0, y), want.At(0, y) + want.width);
        EXPECT_EQ(RowPixels(image, want.height - 1 - y), expected) << "row " << y;
    }
}

TEST(JpegDecode, ColourFileLoadsBottomUpInBlueGreenRed) {
    TempDir dir;
    const std::vector<uint8_t> file = EncodeJpeg(Gradient(13, 7, 3), 13, 7, 3, JCS_RGB, JCS_YCbCr);
    WriteBytes(dir.File("colour.jpg"), file);
    const Decoded want = DecodeJpeg(file);

    CRasterImage image;
    ASSERT_TRUE(image.Load(dir.File("colour.jpg").c_str(), FORMAT_JPG));
    EXPECT_EQ(image.m_header.biBitCount, 24);
    EXPECT_EQ(image.m_header.biClrUsed, 0u);
    EXPECT_EQ(image.m_header.biWidth, 13);
    // 13 pixels take 39 bytes, rounded up to a multiple of four. The expected rows below hold 39
    // bytes, so the padding byte is not compared.
    EXPECT_EQ(image.m_info.rowBytes, 40);
    for (int y = 0; y < want.height; ++y) {
        std::vector<uint8_t> expected(want.At(0, y), want.At(0, y) + want.width * 3);
        // Swaps in place, and the length is in bytes, not pixels.
        CRasterImage::SwapRedBlue(expected.data(), int32_t(expected.size()));
        EXPECT_EQ(RowPixels(image, want.height - 1 - y), expected) << "row " << y;
    }
}

TEST(JpegDecode, ClosesTheStreamAndGivesTheLibrarysReason) {
    const std::vector<uint8_t> jpeg = EncodeJpeg(Gradient(8, 8, 3), 8, 8, 3, JCS_RGB, JCS_YCbCr);
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    // A successful decode must leave the error text empty. In the GIF case the reported 0x47 0x49
    // are the file's first two bytes, 'G' and 'I'.
    const struct {
        std::vector<uint8_t> bytes;
        bool decodes;
        const char* reason;
    } cases[] = {{jpeg, true, ""},
                 {gif, false, "Not a JPEG file: starts with 0x47 0x49"},
                 {{}, false, "Empty input file"}};
    for (const auto& c : cases) {
        // Stream and codec are new for each case, so neither a closed flag nor an error text can
        // carry over. Decode has to close the stream on success and on failure alike.
        TrackedStream stream(c.bytes);
        CRasterImageJPG codec;
        EXPECT_EQ(codec.Decode(stream.Open()), c.decodes) << c.bytes.size() << " bytes";
        EXPECT_TRUE(stream.closed());
        EXPECT_STREQ(codec.m_info.errorText, c.reason);
    }
}

TEST(JpegDecode, TruncatedFileLoadsWithAWarningAndStopsWhereItsDataEnds) {
    TempDir dir;
    const int side = 64;
    const std::vector<uint8_t> whole =
        EncodeJpeg(Gradient(side, side, 3), side, side, 3, JCS_RGB, JCS_YCbCr);
    std::vector<uint8_t> file = whole;
    // The multiplication has to come first, since 6 / 10 alone is 0 in integer arithmetic. A file
    // of 1000 bytes keeps its first 600.
    file.resize(file.size() * 6 / 10);
    WriteBytes(dir.File("whole.jpg"), whole);
    WriteBytes(dir.File("short.jpg"), file);

    CRasterImage reference;
    ASSERT_TRUE(reference.Load(dir.File("whole.jpg").c_str(), FORMAT_JPG));
    // The whole file loads without warnings, which ties the warning checked below to the cut.
    EXPECT_TRUE(reference.m_warnings.empty());
    CRasterImage image;
    testing::internal::CaptureStderr();
    // The result is kept in a variable so that the capture of stderr ends before an assertion can
    // leave the test.
    const bool loaded = image.Load(dir.File("short.jpg").c_str(), FORMAT_JPG);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "warnings reach the caller only";
    ASSERT_TRUE(loaded);
    EXPECT_EQ(image.m_header.biWidth, side);
    EXPECT_EQ(image.m_header.biHeight, side);
    // A cut file counts as loaded, so the shortfall is reported as a warning and not as an error.
    EXPECT_EQ(image.m_info.errorText[0], '\0');
    // One warning, the program's: libjpeg's own for the end of the data
    // says the same.
    ASSERT_EQ(image.m_warnings.size(), 1u) << testing::PrintToString(image.m_warnings);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The row count between prefix and suffix is left open.
    EXPECT_EQ(image.m_warnings[0].rfind("file is cut short: ", 0), 0u) << image.m_warnings[0];
    EXPECT_TRUE(image.m_warnings[0].ends_with(" of 64 rows")) << image.m_warnings[0];
    // The top rows came from the data and match the whole file; the bottom
    // row lies past the end of the data and is left blank.
    EXPECT_EQ(RowPixels(image, side - 1), RowPixels(reference, side - 1));
    EXPECT_EQ(RowPixels(image, 0), std::vector<uint8_t>(side * 3, 0));
}

struct FourComponentCase {
    const char* name;
    // The samples are always handed over as CMYK; this is the colour space they are stored in.
    J_COLOR_SPACE stored;
    bool adobe;  // Adobe-marked files hold inverted samples
};

class JpegFourComponentTest : public testing::TestWithParam<FourComponentCase> {};

TEST_P(JpegFourComponentTest, ConvertsToBlueGreenRed) {
    const FourComponentCase& c = GetParam();
    // Four 16x16 quadrants: C, M, Y, K per quadrant and the colour it means.
    const uint8_t cmyk[4][4] = {{0, 255, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 127}};
    const Rgb colour[4] = {{255, 0, 0}, {0, 0, 255}, {255, 255, 255}, {128, 128, 128}};
    std::vector<uint8_t> samples(32 * 32 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Quadrants count across, then down: x = 20, y = 5 gives 1, and x = 5, y = 20 gives 2.
            const int q = (y / 16) * 2 + x / 16;
            for (int k = 0; k < 4; ++k) {
                // For an Adobe file the red quadrant's 0, 255, 255, 0 is written as 255, 0, 0,
                // 255. The expected colour stays the same, so the loader must undo the inversion
                // for these files only.
                samples[(y * 32 + x) * 4 + k] = c.adobe ? 255 - cmyk[q][k] : cmyk[q][k];
            }
        }
    }
    TempDir dir;
    WriteBytes(dir.File("cmyk.jpg"), EncodeJpeg(samples, 32, 32, 4, JCS_CMYK, c.stored, c.adobe));

    CRasterImage image;
    ASSERT_TRUE(image.Load(dir.File("cmyk.jpg").c_str(), FORMAT_JPG));
    ASSERT_EQ(image.m_header.biBitCount, 24);
    for (int q = 0; q < 4; ++q) {
        // Samples the centre of each quadrant, away from the edges where compression mixes
        // colours. Quadrant 2 is read at x = 8, 24 rows from the top.
        const int x = (q % 2) * 16 + 8, top = (q / 2) * 16 + 8;
        // Turns the distance from the top into a bottom-up row: 24 from the top is block row 7.
        const uint8_t* bgr = image.m_info.pBits + (31 - top) * image.m_info.rowBytes + 3 * x;
        const uint8_t rgb[3] = {bgr[2], bgr[1], bgr[0]};
        ExpectNear(rgb, colour[q], 4, "quadrant " + std::to_string(q));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegFourComponentTest,
                         testing::Values(FourComponentCase{"AdobeCmyk", JCS_CMYK, true},
                                         FourComponentCase{"AdobeYcck", JCS_YCCK, true},
                                         FourComponentCase{"PlainCmyk", JCS_CMYK, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegDecode, TwoComponentFileIsRefused) {
    TempDir dir;
    // With an unknown colour space on both sides the library stores the two components
    // unconverted. A refused load must also leave the image invalid.
    WriteBytes(dir.File("two.jpg"),
               EncodeJpeg(Gradient(8, 8, 2), 8, 8, 2, JCS_UNKNOWN, JCS_UNKNOWN));
    CRasterImage image;
    EXPECT_FALSE(image.Load(dir.File("two.jpg").c_str(), FORMAT_JPG));
    EXPECT_FALSE(image.IsValid());
}

TEST(JpegEncode, GreyImageBecomesThreeEqualChannels) {
    CRasterImage image;
    ASSERT_NE(image.Create(24, 16, 8), nullptr);
    // Makes index v mean grey v, so the indices written below are also the expected levels.
    image.SetGreyPalette();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            // The ramp runs from 40 to 224 and so stays within a byte. All rows are alike, so this
            // test does not depend on row order.
            image.m_info.pBits[y * image.m_info.rowBytes + x] = uint8_t(40 + 8 * x);
        }
    }
    TempDir dir;
    ASSERT_TRUE(image.Save(dir.File("grey.jpg").c_str(), FORMAT_JPG));
    const Decoded d = DecodeJpeg(ReadBytes(dir.File("grey.jpg")));
    ASSERT_EQ(d.components, 3);
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            const uint8_t* p = d.At(x, y);
            // The channels must agree exactly because neutral grey has no colour difference to
            // lose. Only the level gets a tolerance.
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
            EXPECT_NEAR(p[0], 40 + 8 * x, 6) << x << "," << y;
        }
    }
}

class JpegPaletteEncodeTest : public testing::TestWithParam<uint16_t> {};

// Flat 16x16 fields of one index each, so the decoded field centres carry the
// palette colour of that index.
TEST_P(JpegPaletteEncodeTest, WritesThePaletteColourOfEachIndex) {
    // The parameter is the bit depth, which decides both the palette size and how indices are
    // packed.
    const uint16_t bits = GetParam();
    CRasterImage image;
    ASSERT_NE(image.Create(64, 32, bits), nullptr);
    const uint32_t entries = image.m_header.biClrUsed;
    for (uint32_t i = 0; i < entries; ++i) {
        // The initialiser order is blue, green, red. Entry 15 becomes blue 30, green 240, red 135;
        // an entry 16 would wrap its green to 0.
        image.GetPalette()[i] = RGBQUAD{uint8_t(255 - i * 15), uint8_t(i * 16), uint8_t(i * 9), 0};
    }
    // Numbers the fields 0 to 7, four to a row, and wraps them to the palette. The field at x =
    // 40, top = 20 is number 6, which is index 0 in a palette of two.
    const auto indexOf = [&](int x, int top) {
        return uint32_t((x / 16 + 4 * (top / 16)) % entries);
    };
    for (int top = 0; top < 32; ++top) {
        uint8_t* row = image.m_info.pBits + (31 - top) * image.m_info.rowBytes;
        for (int x = 0; x < 64; ++x) {
            const uint32_t index = indexOf(x, top);
            if (bits == 1) {
                // The leftmost pixel sits in the highest bit: x = 10 goes to byte 1, shifted by 5.
                // Indices are only ORed in, so the block must start out zeroed.
                row[x / 8] |= uint8_t(index << (7 - x % 8));
            } else {
                // Two pixels share a byte, the even column in the high half.
                row[x / 2] |= uint8_t(index << (x % 2 == 0 ? 4 : 0));
            }
        }
    }
    TempDir dir;
    ASSERT_TRUE(image.Save(dir.File("palette.jpg").c_str(), FORMAT_JPG));
    const Decoded d = DecodeJpeg(ReadBytes(dir.File("palette.jpg")));
    ASSERT_EQ(d.components, 3);
    // Steps through the field centres, rows 8 and 24 and columns 8, 24, 40 and 56.
    for (int top = 8; top < 32; top += 16) {
        for (int x = 8; x < 64; x += 16) {
            const RGBQUAD q = image.GetPalette()[indexOf(x, top)];
            ExpectNear(d.At(x, top), Rgb{q.rgbRed, q.rgbGreen, q.rgbBlue}, 6,
                       std::to_string(x) + "," + std::to_string(top));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, JpegPaletteEncodeTest, testing::Values(1, 4));

TEST(JpegEncode, TrueColourRowsGoTopFirstAsRedGreenBlueWithoutPadding) {
    // Width 5: each row has one padding byte, set to a colour the picture lacks.
    CRasterImage image;
    ASSERT_NE(image.Create(5, 32, 24), nullptr);
    ASSERT_EQ(image.m_info.rowBytes, 16);
    for (int y = 0; y < 32; ++y) {
        uint8_t* row = image.m_info.pBits + y * image.m_info.rowBytes;
        // Block rows count from the bottom, so the upper half of the picture is rows 16 and up.
        const bool top = y >= 16;
        for (int x = 0; x < 5; ++x) {  // blue, green, red
            row[3 * x] = top ? 20 : 200;
            row[3 * x + 1] = top ? 60 : 180;
            row[3 * x + 2] = top ? 220 : 30;
        }
        row[15] = 0xFF;
    }
    TempDir dir;
    ASSERT_TRUE(image.Save(dir.File("rgb.jpg").c_str(), FORMAT_JPG));
    const Decoded d = DecodeJpeg(ReadBytes(dir.File("rgb.jpg")));
    ASSERT_EQ(d.width, 5);
    for (int x = 0; x < 5; ++x) {
        // Rows 4 and 28 lie well inside their halves, clear of the colour change at row 16.
        ExpectNear(d.At(x, 4), Rgb{220, 60, 20}, 8, "top " + std::to_string(x));
        ExpectNear(d.At(x, 28), Rgb{30, 180, 200}, 8, "bottom " + std::to_string(x));
    }
}

TEST(JpegEncode, WritesAtQualitySeventyFiveAfterConstructionAndAfterLoads) {
    // The quantisation tables jpeg_set_quality(75, baseline) gives.
    jpeg_compress_struct ref;
    jpeg_error_mgr err;
    // The error manager has to be in place before the create call, which may already report
    // through it.
    ref.err = jpeg_std_error(&err);
    jpeg_create_compress(&ref);
    // jpeg_set_defaults derives the file's colour space from the input space, so this must be set
    // first. The object never compresses anything; it only holds the tables to compare with.
    ref.in_color_space = JCS_RGB;
    ref.input_components = 3;
    jpeg_set_defaults(&ref);
    jpeg_set_quality(&ref, 75, TRUE);

    TempDir dir;
    // The source is written at quality 30, so an image that took over the quality of the file it
    // loaded would fail below. Loading twice covers an image that is reused.
    WriteBytes(dir.File("source.jpg"),
               EncodeJpeg(Gradient(16, 16, 3), 16, 16, 3, JCS_RGB, JCS_YCbCr, false, 30));
    CRasterImage fresh, loaded;
    testing_support::FillPattern(fresh, 16, 16, 24);
    ASSERT_TRUE(loaded.Load(dir.File("source.jpg").c_str(), FORMAT_JPG));
    ASSERT_TRUE(loaded.Load(dir.File("source.jpg").c_str(), FORMAT_JPG));
    for (CRasterImage* image : {&fresh, &loaded}) {
        EXPECT_EQ(image->m_info.jpegQuality, 75);
        ASSERT_TRUE(image->Save(dir.File("out.jpg").c_str(), FORMAT_JPG));
        const std::vector<uint8_t> file = ReadBytes(dir.File("out.jpg"));
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr derr;
        cinfo.err = jpeg_std_error(&derr);
        jpeg_create_decompress(&cinfo);
        // The library reads from this buffer in place, so the vector must outlive the
        // decompressor.
        jpeg_mem_src(&cinfo, file.data(), file.size());
        // The header is enough: the quantisation tables stand before the scan data, so no pixels
        // need decoding.
        jpeg_read_header(&cinfo, TRUE);
        EXPECT_EQ(cinfo.num_components, 3);
        EXPECT_FALSE(cinfo.progressive_mode);
        // Table 0 serves brightness and table 1 colour.
        for (int t = 0; t < 2; ++t) {
            ASSERT_NE(cinfo.quant_tbl_ptrs[t], nullptr);
            EXPECT_EQ(std::memcmp(cinfo.quant_tbl_ptrs[t]->quantval,
                                  ref.quant_tbl_ptrs[t]->quantval, sizeof(UINT16) * DCTSIZE2),
                      0)
                << "table " << t;
        }
        // The tables belong to this object's memory, so it is destroyed only after the comparison.
        jpeg_destroy_decompress(&cinfo);
    }
    jpeg_destroy_compress(&ref);
}

TEST(JpegEncode, LibraryErrorsReturnFalseInsteadOfEndingTheProcess) {
    TempDir dir;
    CRasterImage wide;
    // The bitmap itself can be this wide, so the refusal comes from the save.
    ASSERT_NE(wide.Create(70000, 1, 24), nullptr);  // above the library's 65,500 limit
    EXPECT_FALSE(wide.Save(dir.File("wide.jpg").c_str(), FORMAT_JPG));

    CRasterImage image;
    testing_support::FillPattern(image, 256, 256, 24);
    // The device opens normally and then reports no space, so the failure arises while writing.
    EXPECT_FALSE(image.Save("/dev/full", FORMAT_JPG));  // every write fails

    // Never created or loaded, so it has no pixels to save.
    CRasterImage empty;
    EXPECT_FALSE(empty.Save(dir.File("empty.jpg").c_str(), FORMAT_JPG));
}

TEST(JpegEncode, MissingFolderFailsWithoutErrorText) {
    CRasterImage image;
    testing_support::FillPattern(image, 4, 4, 24);
    EXPECT_FALSE(image.Save("/nonexistent-folder/x.jpg", FORMAT_JPG));
    EXPECT_EQ(image.m_info.errorText[0], '\0');
}

// A caller that stretches the picture with the nearest-pixel stretch may ask
// the decoder for that stretch; what it delivers is what the stretch would
// have drawn from the full picture, for every colour layout and for a file
// cut short. Sizes larger than the picture, or empty, keep it whole.
struct StretchCase {
    const char* name;
    int width, height, components;
    // The first is the layout of the samples given to the encoder, the second the one in the file.
    J_COLOR_SPACE input, stored;
    bool adobe;
    bool cutShort;
    int32_t toWidth, toHeight;
    // False when the request must be ignored and the picture delivered at its own size.
    bool picked;
};

// The test framework finds this by argument lookup, so it must stay in the namespace of
// StretchCase. Failure messages then show the case name instead of raw bytes.
void PrintTo(const StretchCase& c, std::ostream* out) {
    *out << c.name;
}

// Carries data both ways: the size the callback returns and the picture size it was asked about.
// The asked fields start at 0, so a callback that never ran is noticed.
struct StretchAnswer {
    int32_t width, height;
    int32_t askedWidth = 0, askedHeight = 0;
};

// The image drawn by the platform stretch onto a 24-bit bitmap of the size.
std::vector<uint8_t> DrawnAt(CRasterImage& image, int32_t width, int32_t height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive height makes the bitmap bottom-up.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<uint8_t> drawn;
    if (dc != nullptr && bitmap != nullptr) {
        // The previous bitmap is kept and selected back in before the deletions, because GDI
        // cannot delete a bitmap that is still selected.
        HBITMAP stock = SelectObject(dc, bitmap);
        EXPECT_TRUE(image.Draw(dc, 0, 0, width, height));
        const auto* begin = static_cast<const uint8_t*>(bits);
        int32_t rowBytes = 0;
        EXPECT_TRUE(DibRowBytes(width, 24, &rowBytes));
        // The pixels belong to the bitmap and go with it, so they are copied out first. Padding is
        // included: 11 by 7 pixels give rows of 36 bytes, 252 in all.
        drawn.assign(begin, begin + size_t(rowBytes) * size_t(height));
        SelectObject(dc, stock);
    }
    DeleteObject(bitmap);
    DeleteDC(dc);
    return drawn;
}

class JpegStretchTest : public testing::TestWithParam<StretchCase> {};

TEST_P(JpegStretchTest, DeliversWhatTheStretchDrawsFromTheFullPicture) {
    const StretchCase& c = GetParam();
    TempDir dir;
    std::vector<uint8_t> file = EncodeJpeg(Gradient(c.width, c.height, c.components), c.width,
                                           c.height, c.components, c.input, c.stored, c.adobe);
    if (c.cutShort) {
        file.resize(file.size() / 2);
    }
    WriteBytes(dir.File("p.jpg"), file);

    CRasterImage full;
    ASSERT_TRUE(full.Load(dir.File("p.jpg").c_str(), FORMAT_JPG));
    StretchAnswer answer{c.toWidth, c.toHeight};
    CRasterImage stretched;
    LoadOptions options;
    // Captures by reference so that the size asked about can be checked after the load; the answer
    // object outlives the call.
    options.pickSize = [&answer](int32_t width, int32_t height, uint16_t) {
        answer.askedWidth = width;
        answer.askedHeight = height;
        return DecodeSize{0, 0, answer.width, answer.height};
    };
    ASSERT_TRUE(stretched.Load(dir.File("p.jpg").c_str(), FORMAT_JPG, options));
    EXPECT_EQ(answer.askedWidth, c.width);
    EXPECT_EQ(answer.askedHeight, c.height);
    EXPECT_EQ(stretched.m_header.biBitCount, full.m_header.biBitCount);
    // A cut file must give the same warning at either size, so the stretch may not change how
    // missing rows are counted.
    EXPECT_EQ(stretched.m_warnings, full.m_warnings);
    if (!c.picked) {
        EXPECT_EQ(stretched.m_header.biWidth, c.width);
        EXPECT_EQ(stretched.m_header.biHeight, c.height);
        return;
    }
    // Stops here on a wrong size, since the drawings below would then compare different scalings.
    ASSERT_EQ(stretched.m_header.biWidth, c.toWidth);
    ASSERT_EQ(stretched.m_header.biHeight, c.toHeight);
    // The picked image is drawn at its own size and the full one is shrunk to it, so equal bytes
    // mean the decoder chose the same pixels as the stretch.
    EXPECT_EQ(DrawnAt(stretched, c.toWidth, c.toHeight), DrawnAt(full, c.toWidth, c.toHeight));
}

// The limit is inclusive: 37 by 23 is still picked, while 38 wide or 24 high is not. One side too
// large is enough to keep the whole picture, as Taller shows with a width of only 30.
INSTANTIATE_TEST_SUITE_P(
    Layouts, JpegStretchTest,
    testing::Values(
        StretchCase{"Colour", 37, 23, 3, JCS_RGB, JCS_YCbCr, false, false, 11, 7, true},
        StretchCase{"ColourEveryPixel", 37, 23, 3, JCS_RGB, JCS_YCbCr, false, false, 37, 23, true},
        StretchCase{"OneColumn", 37, 23, 3, JCS_RGB, JCS_YCbCr, false, false, 1, 23, true},
        StretchCase{"Grey", 19, 11, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, false, 5, 9, true},
        StretchCase{"AdobeCmyk", 32, 32, 4, JCS_CMYK, JCS_CMYK, true, false, 7, 5, true},
        StretchCase{"PlainCmyk", 32, 32, 4, JCS_CMYK, JCS_CMYK, false, false, 9, 31, true},
        StretchCase{"CutShort", 64, 64, 3, JCS_RGB, JCS_YCbCr, false, true, 10, 10, true},
        StretchCase{"Wider", 37, 23, 3, JCS_RGB, JCS_YCbCr, false, false, 38, 23, false},
        StretchCase{"Taller", 37, 23, 3, JCS_RGB, JCS_YCbCr, false, false, 30, 24, false},
        StretchCase{"Empty", 37, 23, 3, JCS_RGB, JCS_YCbCr, false, false, 0, 7, false}),
    [](const testing::TestParamInfo<StretchCase>& info) { return std::string(info.param.name); });

}  // namespace
