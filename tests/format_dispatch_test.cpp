/*
 * Checks how CRasterImage's Load and Save act on a format code and a path, and what each call
 * leaves behind in the object. The tests look at the pixel block, the header and the info record
 * after success, refusal and failure, since parts of that record, such as errorText and filePath,
 * outlive a single call. Most start from the fixture's files, a good BMP, one that the loader
 * refuses and a path with no file, and then chain calls on one image, so the order of the calls
 * within a test matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "image/raster_image.h"
#include "tests/support/bmp_fixture.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BmpBytes;
using testing_support::BmpFixture;
using testing_support::FillPattern;
using testing_support::ReadBytes;
using testing_support::RowPixels;
using testing_support::TempDir;
using testing_support::WriteBytes;

constexpr char kRleRefused[] = "RLE decompression not implemented";

// A BMP file of the given size written through Save.
void WriteBmp(const std::string& path, int32_t width, int32_t height, uint16_t bits) {
    // An ASSERT in a helper ends only the helper, not the test that called it. If the save fails,
    // the failure is recorded and the caller carries on without the file.
    CRasterImage image;
    FillPattern(image, width, height, bits);
    ASSERT_TRUE(image.Save(path.c_str(), FORMAT_BMP));
}

// Compression 1 is BI_RLE8, which goes with 8 bits per pixel, so depth and compression agree and
// the file is refused for being compressed.
std::vector<uint8_t> RleBytes() {
    BmpFixture rle;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.pixels = {0, 1};
    return BmpBytes(rle);
}

// A path of exactly `length` characters inside `dir`, its folders created.
std::string PathOfLength(const std::filesystem::path& dir, size_t length) {
    // Each turn adds 200 characters, a slash and a 199-character folder, and stops once the rest
    // fits in one file name of at most 200. From a 20-character folder, a length of 420 gives one
    // subfolder (220), a slash (221), 195 letters and ".bmp". At least four characters must remain
    // after the slash, because the subtraction is unsigned. Repeated calls may share folders, as
    // create_directory accepts one that exists.
    std::string path = dir.string();
    while (path.size() + 1 + 200 < length) {
        path += "/" + std::string(199, 'd');
        std::filesystem::create_directory(path);
    }
    path += "/";
    path += std::string(length - path.size() - 4, 'f') + ".bmp";
    return path;
}

class FormatDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        good = dir.File("good.bmp");
        WriteBmp(good, 5, 3, 24);
        rle = dir.File("rle.bmp");
        WriteBytes(rle, RleBytes());
        // Only the name is made; no file is written under it, so opening it fails.
        missing = dir.File("missing.bmp");
    }

    TempDir dir;
    std::string good, rle, missing;
};

// A code without a codec is turned away before the picture is touched: the block pointer and width
// stay, Save creates no file, and the earlier error text is neither cleared nor replaced. The code
// itself is still recorded in formatCode.
TEST_F(FormatDispatch, UnknownFormatKeepsPicture) {
    for (ImageFormat format : {6, -1}) {
        CRasterImage image;
        FillPattern(image, 4, 2, 8);
        std::strcpy(image.m_info.errorText, "earlier");
        uint8_t* block = image.m_pDib;
        EXPECT_FALSE(image.Load(good.c_str(), format)) << format;
        EXPECT_EQ(image.m_pDib, block);
        EXPECT_EQ(image.m_header.biWidth, 4);
        EXPECT_EQ(image.m_info.formatCode, format);
        EXPECT_FALSE(image.Save(dir.File("out.bmp").c_str(), format));
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.bmp")));
        EXPECT_STREQ(image.m_info.errorText, "earlier");
    }
}

TEST_F(FormatDispatch, FailedLoadEmptiesImageWithDefaults) {
    CRasterImage image;
    ASSERT_TRUE(image.Load(good.c_str(), FORMAT_BMP));
    // These values differ from the defaults of 75 and -1 checked below, so the reset by the failed
    // load is visible.
    image.m_info.jpegQuality = 90;
    image.m_info.transparentIndex = 3;
    std::strcpy(image.m_info.errorText, "earlier");

    EXPECT_FALSE(image.Load(missing.c_str(), FORMAT_BMP));
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.m_info.pBits, nullptr);
    EXPECT_EQ(image.m_info.jpegQuality, 75);
    EXPECT_EQ(image.m_info.transparentIndex, -1);
    EXPECT_EQ(image.m_header.biSize, 40u);
    EXPECT_EQ(image.m_header.biWidth, 0);
    EXPECT_STREQ(image.m_info.errorText, "earlier") << "a missing file gives no text";

    EXPECT_FALSE(image.Load(rle.c_str(), FORMAT_BMP));
    EXPECT_FALSE(image.IsValid());
    EXPECT_STREQ(image.m_info.errorText, kRleRefused);
}

TEST_F(FormatDispatch, SuccessAfterFailureIsNormalAndKeepsOldText) {
    CRasterImage image;
    ASSERT_FALSE(image.Load(rle.c_str(), FORMAT_BMP));
    ASSERT_TRUE(image.Load(good.c_str(), FORMAT_BMP));
    EXPECT_EQ(image.m_header.biSize, 40u);
    EXPECT_EQ(image.m_header.biWidth, 5);
    EXPECT_EQ(image.m_header.biHeight, 3);
    // A 24-bit picture has no palette, so its pixels start directly after the 40-byte header.
    EXPECT_EQ(image.m_info.pBits, image.m_pDib + 40);
    // Five pixels of three bytes make 15, padded to the next multiple of four.
    EXPECT_EQ(image.m_info.rowBytes, 16);
    EXPECT_EQ(image.m_info.colorType, COLORTYPE_RGB);
    EXPECT_EQ(image.m_info.jpegQuality, 75);
    EXPECT_EQ(image.m_info.pBlockOwner, nullptr);
    EXPECT_STREQ(image.m_info.filePath, good.c_str());
    // Success does not clear the text, so errorText alone cannot tell whether the last call
    // failed; the return value does.
    EXPECT_STREQ(image.m_info.errorText, kRleRefused);
}

// The counterpart to the failed load: settings made before a successful Load survive it, while a
// failure puts them back to their defaults.
TEST_F(FormatDispatch, SuccessfulLoadKeepsCallersRecord) {
    CRasterImage image;
    image.m_info.jpegQuality = 40;
    image.m_info.frameIndex = 2;
    ASSERT_TRUE(image.Load(good.c_str(), FORMAT_BMP));
    EXPECT_EQ(image.m_info.jpegQuality, 40);
    EXPECT_EQ(image.m_info.frameIndex, 2);
    EXPECT_EQ(image.m_info.formatCode, FORMAT_BMP);
}

TEST_F(FormatDispatch, SaveLeavesPathAndPictureAlone) {
    CRasterImage image;
    ASSERT_TRUE(image.Load(good.c_str(), FORMAT_BMP));
    // Header and block pointer are taken before saving, so the comparison shows that Save neither
    // altered the header nor replaced the block.
    const BITMAPINFOHEADER header = image.m_header;
    uint8_t* block = image.m_pDib;
    const std::string other = dir.File("other.bmp");

    ASSERT_TRUE(image.Save(other.c_str(), FORMAT_BMP));
    EXPECT_STREQ(image.m_info.filePath, good.c_str());
    EXPECT_EQ(image.m_pDib, block);
    EXPECT_EQ(image.m_info.pBlockOwner, nullptr);
    EXPECT_EQ(std::memcmp(&image.m_header, &header, sizeof header), 0);
    EXPECT_EQ(ReadBytes(other), ReadBytes(good));

    EXPECT_FALSE(image.Save(dir.File("no/such/folder.bmp").c_str(), FORMAT_BMP));
    EXPECT_EQ(image.m_pDib, block);
    // Row 2 is the last of three, and its 5 * 3 = 15 bytes show that the pixels can still be read
    // after the failed save.
    EXPECT_EQ(RowPixels(image, 2).size(), 15u);
}

TEST_F(FormatDispatch, NullPathUsesRecordedPath) {
    CRasterImage image;
    ASSERT_TRUE(image.Load(good.c_str(), FORMAT_BMP));
    ASSERT_TRUE(image.Load(nullptr, FORMAT_BMP));
    EXPECT_EQ(image.m_header.biWidth, 5);

    // The new 2x2 picture at 4 bits differs from the 5x3 one at 24 bits in size and depth, so
    // reading it back proves that good.bmp was overwritten.
    FillPattern(image, 2, 2, 4);
    ASSERT_TRUE(image.Save(nullptr, FORMAT_BMP));  // filePath still names good.bmp
    CRasterImage back;
    ASSERT_TRUE(back.Load(good.c_str(), FORMAT_BMP));
    EXPECT_EQ(back.m_header.biWidth, 2);
    EXPECT_EQ(back.m_header.biBitCount, 4);
}

TEST_F(FormatDispatch, RepeatedLoadsFreeEachBlockOnce) {
    // Under AddressSanitizer a block freed twice or never fails this test.
    const std::string small = dir.File("small.bmp");
    WriteBmp(small, 1, 1, 1);
    CRasterImage image;
    // Two rounds of good, small and refused file cover a picture replacing another, a failure
    // dropping one, and a load into the emptied image. Only the third of each round may fail.
    for (int i = 0; i < 6; ++i) {
        const char* path = i % 3 == 0 ? good.c_str() : i % 3 == 1 ? small.c_str() : rle.c_str();
        EXPECT_EQ(image.Load(path, FORMAT_BMP), i % 3 != 2);
    }
    ASSERT_TRUE(image.Load(small.c_str(), FORMAT_BMP));
    EXPECT_EQ(image.m_header.biBitCount, 1);
}

// The path rule: filePath holds at most 254 characters. A longer path is
// still the file opened, never the shorter path recorded by an earlier call.
TEST_F(FormatDispatch, LongPathIsOpenedButNotRecorded) {
    // 254 and 255 lie on either side of the limit, and 420 is far beyond it. Each file gets its
    // own width, so the loaded picture tells which one was opened.
    const std::string fits = PathOfLength(dir.path(), 254);
    const std::string longest = PathOfLength(dir.path(), 255);
    const std::string deep = PathOfLength(dir.path(), 420);
    WriteBmp(fits, 2, 2, 8);
    WriteBmp(longest, 3, 3, 8);
    WriteBmp(deep, 4, 4, 8);

    CRasterImage image;
    ASSERT_TRUE(image.Load(fits.c_str(), FORMAT_BMP));
    EXPECT_STREQ(image.m_info.filePath, fits.c_str());

    ASSERT_TRUE(image.Load(longest.c_str(), FORMAT_BMP));
    EXPECT_EQ(image.m_header.biWidth, 3);
    EXPECT_STREQ(image.m_info.filePath, fits.c_str());
    ASSERT_TRUE(image.Load(deep.c_str(), FORMAT_BMP));
    EXPECT_EQ(image.m_header.biWidth, 4);

    // Saving to a long path writes that file and leaves the recorded one.
    const std::vector<uint8_t> before = ReadBytes(fits);
    // At this point filePath still names the 254-character file, so a save that fell back to the
    // recorded path would change that file's bytes.
    FillPattern(image, 7, 1, 24);
    const std::string deepOut = deep + ".out.bmp";
    ASSERT_TRUE(image.Save(deepOut.c_str(), FORMAT_BMP));
    EXPECT_EQ(ReadBytes(fits), before);
    CRasterImage back;
    ASSERT_TRUE(back.Load(deepOut.c_str(), FORMAT_BMP));
    EXPECT_EQ(back.m_header.biWidth, 7);

    // A long path that cannot be opened fails; it does not fall back.
    EXPECT_FALSE(image.Load((deep + "x").c_str(), FORMAT_BMP));
    EXPECT_FALSE(image.IsValid());
}

}  // namespace
