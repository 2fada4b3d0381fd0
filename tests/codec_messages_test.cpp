// What a failed save and a damaged file tell the caller: a reason in
// errorText, library warnings in m_warnings, nothing on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "image/raster_image.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FillPattern;
using testing_support::TempDir;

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

}  // namespace
