// One job's result made in memory: the bytes a run writes for the same file
// and settings, nothing written; the first image of a tree; a refusal.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/preview_job.h"
#include "tests/support/convert_support.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// The 40x30 box stays set when resize is false, so the unresized cases also show that the size is
// ignored unless resize asks for it.
ConvertSettings Settings(const char* type, bool resize) {
    ConvertSettings settings = TypeSettings(type);
    settings.resize = resize;
    settings.width = 40;
    settings.height = 30;
    settings.extras.smoothFilter = true;
    settings.extras.exactFit = true;
    settings.extras.quality = 85;
    return settings;
}

TEST(PreviewJobTest, ResultBytesAreTheRunsAndNothingIsWritten) {
    for (const bool resize : {true, false}) {
        for (const char* type : {"jpg", "png", "bmp"}) {
            SCOPED_TRACE(std::string(type) + (resize ? " resized" : ""));
            // Each of the six combinations gets its own folder. Resized and unresized runs both
            // write out/b with the same extension, so a shared folder could offer a file from an
            // earlier round.
            TempDir dir;
            std::filesystem::create_directories(dir.File("src"));
            WriteSolidBmp(dir.File("src/b.bmp"), 70, 45);
            const ConvertSettings settings = Settings(type, resize);
            const JobPreview preview = PreviewJob(dir.File("src/b.bmp"), settings, RunOptions{});
            ASSERT_TRUE(preview.valid) << preview.reason;
            // Listed before RunOnce, so a file that the preview left beside its source would show
            // here.
            EXPECT_EQ(ListFiles(dir.File("src")), std::vector<std::string>{"b.bmp"});
            EXPECT_EQ(preview.sourceSize.width, 70);
            EXPECT_EQ(preview.sourceSize.height, 45);
            EXPECT_EQ(preview.resultSize.width, resize ? 40 : 70);
            // The width limits the fit: 40/70 is smaller than 30/45, so the height is 45 * 40 / 70
            // = 25.7, rounded to 26.
            EXPECT_EQ(preview.resultSize.height, resize ? 26 : 45);
            EXPECT_EQ(preview.extension, type);
            RunOnce(dir.File("src"), dir.File("out"), settings);
            const std::vector<uint8_t> written = ReadBytes(dir.File(std::string("out/b.") + type));
            // Whole files are compared, so the encoders must give the same bytes each time for the
            // same pixels and settings.
            EXPECT_EQ(std::vector<uint8_t>(preview.bytes.begin(), preview.bytes.end()), written);
        }
    }
}

// A copy (no size, no type) is its source's bytes.
TEST(PreviewJobTest, CopyIsTheSourcesBytes) {
    TempDir dir;
    WriteSolidBmp(dir.File("a.bmp"), 5, 4);
    ConvertSettings settings = CopySettings();
    const JobPreview preview = PreviewJob(dir.File("a.bmp"), settings, RunOptions{});
    ASSERT_TRUE(preview.valid) << preview.reason;
    const std::vector<uint8_t> source = ReadBytes(dir.File("a.bmp"));
    EXPECT_EQ(std::vector<uint8_t>(preview.bytes.begin(), preview.bytes.end()), source);
}

TEST(PreviewJobTest, RefusalsSayWhy) {
    TempDir dir;
    // The name and the first two bytes say BMP, but the data ends inside the file header, so the
    // refusal has to come from reading the file.
    WriteBytes(dir.File("broken.bmp"), {'B', 'M', '!'});
    WriteBytes(dir.File("notes.txt"), {'x'});
    const ConvertSettings settings = Settings("png", true);
    const JobPreview broken = PreviewJob(dir.File("broken.bmp"), settings, RunOptions{});
    EXPECT_FALSE(broken.valid);
    EXPECT_FALSE(broken.reason.empty());
    EXPECT_TRUE(broken.bytes.empty());
    const JobPreview text = PreviewJob(dir.File("notes.txt"), settings, RunOptions{});
    EXPECT_FALSE(text.valid);
    // The exact text is pinned here, while the broken image above only needs some reason.
    EXPECT_EQ(text.reason, "not an image the run reads");
}

// The scan's first queued file: depth first, byte order, other files passed by.
TEST(PreviewJobTest, FirstSourceImageIsTheScansFirstJob) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("src/A"));
    std::filesystem::create_directories(dir.File("src/B"));
    // Folders without files give an empty path.
    EXPECT_EQ(FirstSourceImage(dir.File("src"), CopySettings()), "");
    WriteBytes(dir.File("src/A/notes.txt"), {'x'});
    WriteSolidBmp(dir.File("src/B/z.bmp"), 2, 2);
    WriteSolidBmp(dir.File("src/c.bmp"), 2, 2);
    WriteSolidBmp(dir.File("src/B/y.bmp"), 2, 2);
    // A is passed by because it holds only text, B sorts before c.bmp, and y.bmp comes before
    // z.bmp although it was written last.
    EXPECT_EQ(FirstSourceImage(dir.File("src"), CopySettings()), dir.File("src/B/y.bmp"));
}

}  // namespace
