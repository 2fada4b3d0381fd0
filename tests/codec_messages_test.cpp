// What a failed save and a damaged file tell the caller: a reason in
// errorText, library warnings in m_warnings, nothing on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "image/raster_image.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillPattern;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

struct FullDiskCase {
    const char* name;
    ImageFormat format;
    const char* reason;
};

class FullDiskTest : public testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDiskTest, SaveFailsWithTheReason) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    CRasterImage image;
    FillPattern(image, 64, 64, 8);  // every output format takes it
    testing::internal::CaptureStderr();
    EXPECT_FALSE(image.Save("/dev/full", GetParam().format));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(image.m_info.errorText, GetParam().reason);
    EXPECT_TRUE(image.IsValid());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FullDiskTest,
    testing::Values(FullDiskCase{"Bmp", FORMAT_BMP, "No space left on device"},
                    FullDiskCase{"Gif", FORMAT_GIF, "Write Error in GIF file"},
                    FullDiskCase{"Jpeg", FORMAT_JPG, "No space left on device"},
                    FullDiskCase{"Png", FORMAT_PNG, "No space left on device"},
                    FullDiskCase{"Tiff", FORMAT_TIF, "No space left on device"},
                    FullDiskCase{"Ico", FORMAT_ICO, "No space left on device"}),
    [](const auto& info) { return std::string(info.param.name); });

// A JPEG cut short loads with the library's warning; the warnings of one
// load never reach another image, also when they decode on other threads.
TEST(CodecWarnings, StayWithTheirOwnImageAcrossThreads) {
    TempDir dir;
    CRasterImage picture;
    FillPattern(picture, 48, 40, 24);
    ASSERT_TRUE(picture.Save(dir.File("whole.jpg").c_str(), FORMAT_JPG));
    std::vector<uint8_t> bytes = testing_support::ReadBytes(dir.File("whole.jpg"));
    bytes.resize(bytes.size() / 2);
    testing_support::WriteBytes(dir.File("short.jpg"), bytes);

    CRasterImage reused;
    ASSERT_TRUE(reused.Load(dir.File("short.jpg").c_str(), FORMAT_JPG));
    ASSERT_FALSE(reused.m_warnings.empty());
    ASSERT_TRUE(reused.Load(dir.File("whole.jpg").c_str(), FORMAT_JPG));
    EXPECT_TRUE(reused.m_warnings.empty()) << "Load starts with no warnings";

    const auto run = [&](const std::string& file, bool warned, int* mismatches) {
        for (int i = 0; i < 50; ++i) {
            CRasterImage image;
            if (!image.Load(file.c_str(), FORMAT_JPG) || image.m_warnings.empty() == warned) {
                ++*mismatches;
            }
        }
    };
    int shortMismatches = 0;
    int wholeMismatches = 0;
    testing::internal::CaptureStderr();
    std::thread damaged(run, dir.File("short.jpg"), true, &shortMismatches);
    std::thread sound(run, dir.File("whole.jpg"), false, &wholeMismatches);
    damaged.join();
    sound.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(shortMismatches, 0);
    EXPECT_EQ(wholeMismatches, 0);
}

std::vector<uint8_t> Saved(const TempDir& dir, ImageFormat format, const char* name) {
    CRasterImage picture;
    FillPattern(picture, 48, 40, 24);
    EXPECT_TRUE(picture.Save(dir.File(name).c_str(), format));
    return ReadBytes(dir.File(name));
}

std::vector<uint8_t> CutJpeg(const TempDir& dir) {
    std::vector<uint8_t> bytes = Saved(dir, FORMAT_JPG, "whole.jpg");
    bytes.resize(bytes.size() / 2);
    return bytes;
}

std::vector<uint8_t> WholePng(const TempDir& dir) {
    return Saved(dir, FORMAT_PNG, "whole.png");
}

// One bit off in each compatible brand of the ftyp box ("mif1" to "Mif1"):
// the major brand still names a still picture.
std::vector<uint8_t> HeicWithDamagedBrands(const TempDir&) {
    std::vector<uint8_t> bytes = ReadBytes(IMGCONV_LIBRARY_FIXTURES "/alpha.heic");
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 12), "ftypheic");
    for (size_t at = 16; at + 4 <= bytes[3] && at + 4 <= bytes.size(); at += 4) {
        bytes[at] ^= 0x20;
    }
    return bytes;
}

// One bit off in the image header: libjxl's message for it ends in a blank
// line of its own.
std::vector<uint8_t> JxlWithDamagedHeader(const TempDir&) {
    std::vector<uint8_t> bytes = ReadBytes(IMGCONV_LIBRARY_FIXTURES "/alpha.jxl");
    bytes[3] ^= 0x80;
    return bytes;
}

struct DamagedCase {
    const char* name;
    ImageFormat format;
    std::vector<uint8_t> (*make)(const TempDir& dir);
    uint64_t maxMemory;
    bool loads;        // with the line as its one warning; else as its reason
    const char* line;  // a regular expression
};

class DamagedFileTest : public testing::TestWithParam<DamagedCase> {};

// A damaged file says what is wrong in one line of this program's words:
// the reason it fails, or the one warning it loads with; the library's
// own words add nothing beside it and nothing reaches standard error.
TEST_P(DamagedFileTest, SaysItInOneLine) {
    const DamagedCase& c = GetParam();
    TempDir dir;
    WriteBytes(dir.File("damaged"), c.make(dir));
    LoadOptions options;
    options.maxMemory = c.maxMemory;
    CRasterImage image;
    testing::internal::CaptureStderr();
    const bool loaded = image.Load(dir.File("damaged").c_str(), c.format, options);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(loaded, c.loads) << image.m_info.errorText;
    if (c.loads) {
        ASSERT_EQ(image.m_warnings.size(), 1u) << testing::PrintToString(image.m_warnings);
        EXPECT_TRUE(std::regex_match(image.m_warnings.front(), std::regex(c.line)))
            << image.m_warnings.front();
    } else {
        EXPECT_TRUE(std::regex_match(image.m_info.errorText, std::regex(c.line)))
            << image.m_info.errorText;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    testing::Values(DamagedCase{"CutJpeg", FORMAT_JPG, CutJpeg, LoadOptions{}.maxMemory, true,
                                "file is cut short: [0-9]+ of 40 rows"},
                    DamagedCase{"PngUnderOneByte", FORMAT_PNG, WholePng, 1, false,
                                "needs [0-9]+ KB, above the 1 B limit"},
                    DamagedCase{
                        "HeicWithDamagedFtyp", FORMAT_HEIF, HeicWithDamagedBrands,
                        LoadOptions{}.maxMemory, false,
                        "Corrupted HEIF file: File does not include any supported brands\\."},
                    DamagedCase{"JxlWithDamagedHeader", FORMAT_JXL, JxlWithDamagedHeader,
                                LoadOptions{}.maxMemory, false,
                                "Corrupted JPEG XL file: Invalid value 0 for WhitePoint"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
