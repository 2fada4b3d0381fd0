/*
 * Tests image conversion from its small helpers up to whole runs. The first tests call FitToSize,
 * OutputName, NumberedName and CDibSurface directly with known numbers. The later ones use the
 * RunTest fixture: a test writes pictures under S, calls Run with some settings, then compares the
 * files under R and what the recording host took down with what it expects. The stop flag and the
 * job queues are globals shared by the tests, so a test must not leave one changed for the next.
 * Pixel triples are in blue, green, red order.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "convert/fit_image.h"
#include "convert/job_queue.h"
#include "convert/result_name.h"
#include "convert/run_context.h"
#include "image/dib_surface.h"
#include "tests/support/bmp_fixture.h"
#include "tests/support/convert_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

using Pixel = std::vector<uint8_t>;

struct FitCase {
    int32_t width, height, maxWidth, maxHeight;
    int32_t fittedWidth, fittedHeight;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the same namespace as FitCase.
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " into " << c.maxWidth << "x" << c.maxHeight;
}

class FitTableTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTableTest, FitsWidthFirstThenShrinksHeight) {
    const FitCase& c = GetParam();
    FittedSize fitted{};
    ASSERT_TRUE(FitToSize(c.width, c.height, c.maxWidth, c.maxHeight, &fitted));
    EXPECT_EQ(fitted.width, c.fittedWidth);
    EXPECT_EQ(fitted.height, c.fittedHeight);
}

// Width is scaled to its maximum first and height follows by the same ratio. 500 x 1000 into 400 x
// 400 becomes 400 x 800, which is too high, so the height drops to 400 and the width to 200. Small
// pictures are enlarged. Fractions are cut off: 5000 x 2 into 100 has a ratio of 50 and a height
// of 0.04, hence 0. A side of zero still counts as a successful fit, so callers have to deal with
// it.
INSTANTIATE_TEST_SUITE_P(Fit, FitTableTest,
                         ::testing::Values(FitCase{1000, 500, 400, 400, 400, 200},
                                           FitCase{500, 1000, 400, 400, 200, 400},
                                           FitCase{200, 100, 400, 400, 400, 200},
                                           FitCase{400, 300, 400, 400, 400, 300},
                                           FitCase{1, 1, 93, 93, 92, 92},  // 1/(1/93) < 93
                                           FitCase{5000, 2, 100, 100, 100, 0},
                                           FitCase{640, 480, 0, 100, 0, 0}));

// Scaling the width from 1 to -1000000 takes the height from 3000 to -3,000,000,000, below the
// smallest int32_t, -2,147,483,648. The call has to return false instead of storing a wrapped
// value.
TEST(FitToSizeTest, RefusesASideBeyond32Bits) {
    FittedSize fitted{};
    EXPECT_FALSE(FitToSize(1, 3000, -1000000, 100, &fitted));
}

struct NameCase {
    bool convertType;
    const char* targetExt;
    bool convertNames;
    const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.expected;
}

class OutputNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputNameTest, BuildsTheResultName) {
    const NameCase& c = GetParam();
    ConvertOptions options{};
    options.convertType = c.convertType;
    // The terminator is not copied; the zeros left by value-initialising options end the text.
    std::memcpy(options.targetExt, c.targetExt, std::strlen(c.targetExt));
    std::string name;
    ASSERT_TRUE(OutputName("/S/sub/photo.JPEG", options, &name));
    if (c.convertNames) {
        // Numbering works on the finished name and so keeps the extension OutputName chose:
        // /photo.bmp becomes /7.bmp.
        name = NumberedName(name, 7, options);
    }
    EXPECT_EQ(name, c.expected);
}

// The second row sets a target extension without convertType and expects it to be ignored.
INSTANTIATE_TEST_SUITE_P(Names, OutputNameTest,
                         ::testing::Values(NameCase{false, "", false, "/photo.JPEG"},
                                           NameCase{false, "gif", false, "/photo.JPEG"},
                                           NameCase{true, "png", false, "/photo.png"},
                                           NameCase{false, "", true, "/7.JPEG"},
                                           NameCase{true, "bmp", true, "/7.bmp"}));

// The last dot decides, so a.b.gif turns into a.b.bmp. The result begins at the last slash, and a
// path without one is refused.
TEST(OutputNameTest, ReplacesOnlyTheLastExtensionAndNeedsASlash) {
    ConvertOptions options{};
    options.convertType = true;
    std::memcpy(options.targetExt, "bmp", 3);
    std::string name;
    ASSERT_TRUE(OutputName("/S/a.b.gif", options, &name));
    EXPECT_EQ(name, "/a.b.bmp");
    EXPECT_FALSE(OutputName("photo.bmp", options, &name));
}

// Five pixels of three bytes make 15, and rows are padded to a multiple of four, hence 16 bytes a
// row and 48 in the block.
TEST(DibSurfaceTest, HoldsABlackBottomUpSectionOrNothing) {
    CDibSurface surface(5, 3);
    ASSERT_TRUE(surface.IsCreated());
    EXPECT_NE(surface.GetContext(), nullptr);
    EXPECT_EQ(surface.GetRowBytes(), 16);
    for (int i = 0; i < 16 * 3; ++i) {
        EXPECT_EQ(surface.GetBits()[i], 0);
    }
    for (auto [w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-1, 3}}) {
        CDibSurface refused(w, h);
        EXPECT_FALSE(refused.IsCreated());
        EXPECT_EQ(refused.GetBits(), nullptr);
    }
}

// A run over a source tree S into R, on this thread, with a recording host.
class RunTest : public ::testing::Test {
protected:
    // The flag outlives the fixture. Left set by the test that breaks a run, it would reach the
    // run of the next test.
    void TearDown() override { g_stopRequested = false; }

    std::string S(const std::string& rest = "") const { return Path("S", rest); }
    std::string R(const std::string& rest = "") const { return Path("R", rest); }
    std::string Path(const std::string& top, const std::string& rest) const {
        return (dir.path() / top).string() + (rest.empty() ? "" : "/" + rest);
    }
    void Run(const ConvertSettings& settings) { RunOnce(S(), R(), settings); }
    // The five bytes start like a BMP but end inside its 14-byte file header, so the file is
    // picked up by its extension and then fails to load.
    void Garbage(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        WriteBytes(path, {'B', 'M', 1, 2, 3});
    }

    TempDir dir;
    RecordingHost host;
    // Holds the address of host, so it has to be declared after it: members are destroyed in
    // reverse order, and this one then goes first.
    ScopedHost scoped{&host};
};

// With fill the result has the full width x height and color surrounds the picture; without fill
// the result has just the fitted size.
ConvertSettings SizeSettings(int32_t width, int32_t height, bool fill, COLORREF color = 0) {
    ConvertSettings settings = CopySettings();
    settings.resize = true;
    settings.width = width;
    settings.height = height;
    settings.options.fillFreeArea = fill;
    settings.fillColor = color;
    return settings;
}

TEST_F(RunTest, FitsWithoutFill) {
    WriteSolidBmp(S("wide.bmp"), 1000, 500);
    WriteSolidBmp(S("tall.bmp"), 500, 1000);
    WriteSolidBmp(S("small.bmp"), 200, 100);
    WriteSolidBmp(S("dot.bmp"), 1, 1);
    Run(SizeSettings(400, 400, false));
    EXPECT_EQ(host.succeeded, 4);
    const std::tuple<const char*, int32_t, int32_t> expected[] = {{"wide.bmp", 400, 200},
                                                                  {"tall.bmp", 200, 400},
                                                                  {"small.bmp", 400, 200},
                                                                  {"dot.bmp", 400, 400}};
    for (const auto& [name, width, height] : expected) {
        CRasterImage result;
        LoadBmp(R(name), &result);
        EXPECT_EQ(result.m_header.biWidth, width) << name;
        EXPECT_EQ(result.m_header.biHeight, height) << name;
        EXPECT_EQ(result.m_header.biBitCount, 24);
        // The far corner is sampled, so a stretch that stops a row or column short of the edge
        // shows up.
        EXPECT_EQ(PixelAt(result, width - 1, height - 1), (Pixel{200, 90, 40}));
    }
}

// In floating point 1/(1/93) falls just short of 93, and cutting off the fraction leaves 92.
// Rounding to nearest would change the size of the files written.
TEST_F(RunTest, OneByOneIntoNinetyThreeComesOutNinetyTwo) {
    WriteSolidBmp(S("dot.bmp"), 1, 1);
    Run(SizeSettings(93, 93, false));
    CRasterImage result;
    LoadBmp(R("dot.bmp"), &result);
    EXPECT_EQ(result.m_header.biWidth, 92);
    EXPECT_EQ(result.m_header.biHeight, 92);
}

TEST_F(RunTest, FillCentresThePictureOnTheFillColour) {
    WriteSolidBmp(S("wide.bmp"), 1000, 500);
    WriteSolidBmp(S("tall.bmp"), 500, 1000);
    Run(SizeSettings(400, 400, true, RGB(255, 0, 0)));
    const Pixel red{0, 0, 255};
    const Pixel picture{200, 90, 40};
    CRasterImage wide;
    LoadBmp(R("wide.bmp"), &wide);
    ASSERT_EQ(wide.m_header.biWidth, 400);
    ASSERT_EQ(wide.m_header.biHeight, 400);
    // The picture is fitted to 400 x 200, leaving 200 free rows, 100 above and 100 below. The four
    // rows sampled lie on either side of the two borders, and the first and last columns show that
    // the picture spans the full width.
    for (int32_t x : {0, 399}) {
        EXPECT_EQ(PixelAt(wide, x, 99), red);
        EXPECT_EQ(PixelAt(wide, x, 100), picture);
        EXPECT_EQ(PixelAt(wide, x, 299), picture);
        EXPECT_EQ(PixelAt(wide, x, 300), red);
    }
    CRasterImage tall;
    LoadBmp(R("tall.bmp"), &tall);
    for (int32_t y : {0, 399}) {
        EXPECT_EQ(PixelAt(tall, 99, y), red);
        EXPECT_EQ(PixelAt(tall, 100, y), picture);
        EXPECT_EQ(PixelAt(tall, 299, y), picture);
        EXPECT_EQ(PixelAt(tall, 300, y), red);
    }
}

TEST_F(RunTest, FillWritesEveryFreePixelAndLeavesRowPaddingZero) {
    // 5 wide: 15 pixel bytes and one padding byte per row.
    WriteSolidBmp(S("strip.bmp"), 4, 2);  // fitted to 5 x 2, drawn at y = 1
    Run(SizeSettings(5, 5, true, RGB(255, 0, 0)));
    CRasterImage result;
    LoadBmp(R("strip.bmp"), &result);
    ASSERT_EQ(result.m_info.rowBytes, 16);
    for (int32_t y = 0; y < 5; ++y) {
        // The ratio is 4/5, so the height is 2/0.8 = 2.5, cut to 2. The three free rows halve to
        // 1.5, cut to 1, so there is one fill row above the picture and two below it.
        const Pixel expected = y == 1 || y == 2 ? Pixel{200, 90, 40} : Pixel{0, 0, 255};
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(PixelAt(result, x, y), expected) << x << "," << y;
        }
        // Rows are stored bottom-up, so row y starts at (4 - y) * 16: the top row begins at byte
        // 64 and its padding byte is 79.
        EXPECT_EQ(result.m_info.pBits[(4 - y) * 16 + 15], 0);
    }
}

TEST_F(RunTest, FittedSideOfZeroFailsWithoutFillAndGivesPlainFillWithIt) {
    WriteSolidBmp(S("line.bmp"), 5000, 2);
    Run(SizeSettings(100, 100, false));
    EXPECT_EQ(host.failed, 1);
    EXPECT_TRUE(ListFiles(R()).empty());

    // 5000 x 2 fits to 100 x 0. Without fill that leaves no image to save; with fill the result is
    // 100 x 100 and the picture simply covers no row, so the job succeeds with plain green.
    Run(SizeSettings(100, 100, true, RGB(0, 255, 0)));
    EXPECT_EQ(host.succeeded, 1);
    CRasterImage result;
    LoadBmp(R("line.bmp"), &result);
    EXPECT_EQ(result.m_header.biWidth, 100);
    EXPECT_EQ(result.m_header.biHeight, 100);
    EXPECT_EQ(PixelAt(result, 50, 50), (Pixel{0, 255, 0}));
}

// Here the result itself would have no width, so fill cannot help as it does for a fitted side of
// zero. Both passes expect 2 failures, not 2 and then 4, because the counts belong to a single
// run.
TEST_F(RunTest, ZeroWidthFailsEveryJob) {
    WriteSolidBmp(S("a.bmp"), 10, 10);
    WriteSolidBmp(S("b.bmp"), 10, 10);
    for (bool fill : {false, true}) {
        Run(SizeSettings(0, 100, fill));
        EXPECT_EQ(host.failed, 2);
        EXPECT_EQ(host.succeeded, 0);
    }
}

TEST_F(RunTest, CopiesMirroredTreeKeepingNamesAndTimes) {
    WriteSolidBmp(S("top.BMP"), 3, 3);
    WriteSolidBmp(S("a/b/deep.bmp"), 3, 3);
    fs::create_directories(S("empty"));
    WriteBytes(S("a/notes.txt"), {'x'});
    struct stat before {};
    ASSERT_EQ(stat(S("a/b/deep.bmp").c_str(), &before), 0);
    Run(CopySettings());
    // The extension matches in either letter case, notes.txt is not taken, and a folder without
    // pictures is not created.
    EXPECT_EQ(ListFiles(R()), (std::vector<std::string>{"a/b/deep.bmp", "top.BMP"}));
    EXPECT_FALSE(fs::exists(R("empty")));
    EXPECT_EQ(ReadBytes(R("top.BMP")), ReadBytes(S("top.BMP")));
    struct stat after {};
    ASSERT_EQ(stat(R("a/b/deep.bmp").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // Seconds alone could agree by chance, as source and copy are written moments apart; the
    // nanoseconds show that the time was carried over.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(RunTest, ExistingResultsAreReplaced) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    fs::create_directories(R());
    WriteBytes(R("a.bmp"), {'o', 'l', 'd'});
    Run(CopySettings());
    EXPECT_EQ(ReadBytes(R("a.bmp")), ReadBytes(S("a.bmp")));
    // Stale content goes back in before the second run; otherwise the copy left by the first run
    // would satisfy the last check even if nothing were saved.
    WriteBytes(R("a.bmp"), {'o', 'l', 'd'});
    Run(TypeSettings("bmp"));
    EXPECT_EQ(ReadBytes(R("a.bmp")), ReadBytes(S("a.bmp")));
}

// A file that cannot be loaded is left out of R even when no conversion is asked for, so copying
// depends on a successful load. A failed job does not change the closing message.
TEST_F(RunTest, UnreadableFileInACopyOnlyRunIsNotCopiedAndIsListed) {
    WriteSolidBmp(S("good.bmp"), 3, 3);
    Garbage(S("bad.bmp"));
    Run(CopySettings());
    EXPECT_EQ(ListFiles(R()), std::vector<std::string>{"good.bmp"});
    EXPECT_EQ(host.errorImages, std::vector<std::string>{S("bad.bmp")});
    EXPECT_EQ(host.message, "Procedure completed.");
}

// The extension picks the codec; bytes of another format fail that codec's
// load, with its reason, and take nothing from the rest of the run.
TEST_F(RunTest, FileNotInItsExtensionsFormatFailsItsLoad) {
    WriteSolidBmp(S("fake.tif"), 3, 3);  // a BMP under a TIFF name
    WriteSolidBmp(S("real.bmp"), 3, 3);
    Run(TypeSettings("bmp"));
    EXPECT_EQ(host.failed, 1);
    EXPECT_EQ(host.succeeded, 1);
    EXPECT_EQ(host.errorImages, std::vector<std::string>{S("fake.tif")});
    ASSERT_EQ(host.failures.size(), 1U);
    EXPECT_EQ(host.failures[0].path, S("fake.tif"));
    EXPECT_EQ(host.failures[0].text, host.errorReasons[0]);
    EXPECT_NE(host.failures[0].text.find("TIFF"), std::string::npos) << host.failures[0].text;
    EXPECT_EQ(ListFiles(R()), std::vector<std::string>{"real.bmp"});
}

// Five sources in processing order a, b, c/x, d, e; the third cannot be
// written because a file stands where its result folder would be.
class NumberingTest : public RunTest {
protected:
    void SetUp() override {
        for (const char* name : {"a.bmp", "b.bmp", "c/x.bmp", "d.bmp", "e.bmp"}) {
            WriteSolidBmp(S(name), 2, 2);
        }
        fs::create_directories(R());
        // A plain file named c stands in the way of the folder that c/x.bmp needs. It also turns
        // up in the listings of the tests below.
        WriteBytes(R("c"), {'f'});
    }
};

// a and b take 1 and 2, x is given 3 and fails, d takes 3 again and e ends at 4, so the names have
// no gap.
TEST_F(NumberingTest, FailedSaveGivesItsNumberBack) {
    ConvertSettings settings = TypeSettings("bmp");
    settings.options.convertNames = true;
    Run(settings);
    EXPECT_EQ(ListFiles(R()), (std::vector<std::string>{"1.bmp", "2.bmp", "3.bmp", "4.bmp", "c"}));
    EXPECT_EQ(host.errorImages, std::vector<std::string>{S("c/x.bmp")});
}

// A copy uses up its number even when it fails: x loses 3, d gets 4 and e gets 5. Saving and
// copying follow different rules here, and a change to the numbering has to keep them apart.
TEST_F(NumberingTest, FailedCopyKeepsItsNumber) {
    ConvertSettings settings = CopySettings();
    settings.options.convertNames = true;
    Run(settings);
    EXPECT_EQ(ListFiles(R()), (std::vector<std::string>{"1.bmp", "2.bmp", "4.bmp", "5.bmp", "c"}));
    EXPECT_EQ(host.failed, 1);
}

TEST_F(NumberingTest, NumbersRunAcrossFoldersAndStartAtOneEachRun) {
    fs::remove(R("c"));
    ConvertSettings settings = CopySettings();
    settings.options.convertNames = true;
    Run(settings);
    // A counter carried over from the first run would add 6.bmp and onwards; instead the second
    // run writes the same five names again.
    Run(settings);
    EXPECT_EQ(ListFiles(R()),
              (std::vector<std::string>{"1.bmp", "2.bmp", "4.bmp", "5.bmp", "c/3.bmp"}));
    EXPECT_EQ(host.transferred, 5);
    EXPECT_EQ(host.succeeded, 5);
}

TEST_F(RunTest, GifOutputTakesEightBitsOrLessAndNoResize) {
    CRasterImage palette;
    FillPattern(palette, 6, 4, 8);
    fs::create_directories(S());
    ASSERT_TRUE(palette.Save(S("palette.bmp").c_str(), FORMAT_BMP));
    WriteSolidBmp(S("true.bmp"), 6, 4);

    Run(TypeSettings("gif"));
    EXPECT_EQ(ListFiles(R()), std::vector<std::string>{"palette.gif"});
    EXPECT_EQ(host.errorImages, std::vector<std::string>{S("true.bmp")});

    // Removes palette.gif from the first run, so that the empty listing at the end speaks for the
    // second one.
    fs::remove_all(R());
    ConvertSettings resized = TypeSettings("gif");
    resized.resize = true;
    // The size equals that of both pictures, yet the resize is still carried out, and even the
    // 8-bit source is then refused as GIF.
    resized.width = 6;
    resized.height = 4;
    Run(resized);  // a fitted image has 24 bits per pixel
    EXPECT_EQ(host.failed, 2);
    EXPECT_TRUE(ListFiles(R()).empty());
}

// allFormats reads an RLE BMP, and makes a GIF of a picture with more than
// 256 colours instead of refusing it; without it both fail as before.
TEST_F(RunTest, AllFormatsReadsOlderFilesAndReducesGifColours) {
    BmpFixture rle;
    rle.width = 3;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.palette = DistinctPalette(256, 4);
    // A run of three pixels of index 9, then the end-of-bitmap code. It decodes to a single row of
    // three pixels in palette colour 9.
    rle.pixels = {3, 9, 0, 1};
    fs::create_directories(S());
    WriteBytes(S("rle.bmp"), BmpBytes(rle));
    CRasterImage photo;
    ASSERT_NE(photo.Create(40, 30, 24), nullptr);
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            uint8_t* pixel = photo.m_info.pBits + y * photo.m_info.rowBytes + 3 * x;
            // Blue depends on x alone and green on y alone, so the 40 x 30 pixels have 1200
            // different colours. The largest values are 234, 232 and 204, so nothing wraps in a
            // byte.
            pixel[0] = uint8_t(x * 6);
            pixel[1] = uint8_t(y * 8);
            pixel[2] = uint8_t((x + y) * 3);
        }
    }
    ASSERT_TRUE(photo.Save(S("photo.bmp").c_str(), FORMAT_BMP));

    ConvertSettings settings = TypeSettings("gif");
    Run(settings);
    EXPECT_TRUE(ListFiles(R()).empty());
    EXPECT_EQ(host.errorReasons, (std::vector<std::string>{"GIF Images must be 8 bit or less",
                                                           "RLE decompression not implemented"}));

    settings.extras.allFormats = true;
    // Assigning in place drops the old records but keeps the address that was given to ScopedHost.
    host = RecordingHost{};
    Run(settings);
    EXPECT_EQ(host.succeeded, 2);
    EXPECT_TRUE(host.errorReasons.empty());
    EXPECT_EQ(ListFiles(R()), (std::vector<std::string>{"photo.gif", "rle.gif"}));
    CRasterImage gif;
    ASSERT_TRUE(gif.Load(R("rle.gif").c_str(), FORMAT_GIF));
    const std::vector<uint8_t> nine = {uint8_t(9 * 3), 255 - 9, 9};  // red, green, blue
    EXPECT_EQ(RgbTopDown(gif), (std::vector<uint8_t>{nine[0], nine[1], nine[2], nine[0], nine[1],
                                                     nine[2], nine[0], nine[1], nine[2]}));
    ASSERT_TRUE(gif.Load(R("photo.gif").c_str(), FORMAT_GIF));
    const std::vector<uint8_t> before = RgbTopDown(photo);
    const std::vector<uint8_t> after = RgbTopDown(gif);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // Reduction to 256 colours loses detail, so the bytes are compared within 48 instead of
        // for equality.
        ASSERT_LE(std::abs(int(after[i]) - int(before[i])), 48) << "byte " << i;
    }
}

TEST_F(RunTest, WholeRun) {
    WriteSolidBmp(S("a.bmp"), 4, 4);
    WriteBytes(S("c.txt"), {'t'});
    Garbage(S("d.bmp"));
    WriteSolidBmp(S("sub/b.BMP"), 4, 4);
    ConvertSettings settings = TypeSettings("bmp");
    settings.options.convertNames = true;
    Run(settings);
    EXPECT_EQ(host.total, 3);
    // Failed jobs count as transferred too: two successes and one failure make 3. c.txt never
    // became a job.
    EXPECT_EQ(host.transferred, 3);
    EXPECT_EQ(host.succeeded, 2);
    EXPECT_EQ(host.failed, 1);
    // d fails to load and uses up no number, so b gets 2, and its .BMP becomes .bmp.
    EXPECT_EQ(ListFiles(R()), (std::vector<std::string>{"1.bmp", "sub/2.bmp"}));
    EXPECT_EQ(host.errorImages, std::vector<std::string>{S("d.bmp")});
    EXPECT_EQ(host.message, "Procedure completed.");
    EXPECT_EQ(host.caption, "Image convertor");
    EXPECT_EQ(host.icon, MessageIcon::Question);
    EXPECT_EQ(host.enableCalls, 1);
    EXPECT_EQ(g_jobQueue.GetCount(), 0);
    EXPECT_EQ(g_failedJobs.GetCount(), 0);
}

// Without jobs there is no progress report and R is not created, yet the closing message still
// comes.
TEST_F(RunTest, EmptyTreeCompletesWithNothingCounted) {
    fs::create_directories(S());
    Run(CopySettings());
    EXPECT_EQ(host.total, 0);
    EXPECT_EQ(host.reports, 0);
    EXPECT_EQ(host.message, "Procedure completed.");
    EXPECT_FALSE(fs::exists(R()));
}

TEST_F(RunTest, ErrorListIsSortedByteWise) {
    // Processing order: "B" before "a" before "c"; the list sorts the same way.
    for (const char* name : {"c.bmp", "a.bmp", "B.bmp"}) {
        Garbage(S(name));
    }
    Run(CopySettings());
    EXPECT_EQ(host.errorImages, (std::vector<std::string>{S("B.bmp"), S("a.bmp"), S("c.bmp")}));
}

TEST_F(RunTest, BreakFinishesTheCurrentJobAndStillListsTheFailures) {
    Garbage(S("a.bmp"));
    for (const char* name : {"b.bmp", "c.bmp", "d.bmp"}) {
        WriteSolidBmp(S(name), 2, 2);
    }
    // The flag goes up once a has failed and b is copied. c and d are then not started, though
    // they stay in the total, and the queue still ends up empty.
    host.onTransferred = [](int32_t n) {
        if (n == 2) {
            g_stopRequested = true;
        }
    };
    Run(CopySettings());
    EXPECT_EQ(host.total, 4);
    EXPECT_EQ(host.transferred, 2);
    EXPECT_EQ(ListFiles(R()), std::vector<std::string>{"b.bmp"});
    EXPECT_EQ(host.errorImages, std::vector<std::string>{S("a.bmp")});
    EXPECT_EQ(host.errorReasons.size(), 1u);
    EXPECT_NE(host.errorReasons.front(), "");
    EXPECT_EQ(host.message, "Procedure stopped.");
    EXPECT_EQ(host.icon, MessageIcon::Exclamation);
    EXPECT_EQ(host.enableCalls, 1);
    EXPECT_EQ(g_jobQueue.GetCount(), 0);
}

TEST_F(RunTest, NonAsciiFolderAndFileNames) {
    // The names are spelt as UTF-8 bytes. The run resizes instead of copying, so both the load and
    // the save have to open such paths.
    const std::string folder = "F\xC3\xB6tos \xE2\x98\x80";
    WriteSolidBmp(S(folder + "/B\xC3\xAF"
                             "ld.bmp"),
                  3, 3);
    Run(SizeSettings(6, 6, false));
    EXPECT_EQ(host.succeeded, 1);
    CRasterImage result;
    LoadBmp(R(folder + "/B\xC3\xAF"
                       "ld.bmp"),
            &result);
    EXPECT_EQ(result.m_header.biWidth, 6);
}

TEST_F(RunTest, NoHostRunsQuietly) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    // Takes away the host that the fixture registered; files must still be written, and the
    // recorder must stay empty.
    SetProgressHost(nullptr);
    Run(CopySettings());
    EXPECT_EQ(ListFiles(R()), std::vector<std::string>{"a.bmp"});
    EXPECT_TRUE(host.message.empty());
}

TEST_F(RunTest, CopyOntoItselfFailsAndLeavesTheFile) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    const std::vector<uint8_t> original = ReadBytes(S("a.bmp"));
    // Source and result are the same path. Opening the result for writing could empty the source
    // before it is read, so the job has to fail with the file untouched.
    RunOnce(S(), S(), CopySettings());
    EXPECT_EQ(host.failed, 1);
    EXPECT_EQ(ReadBytes(S("a.bmp")), original);
}

TEST_F(RunTest, LongOutputPathsWriteExactlyTheirOwnFile) {
    const std::string longName(120, 'n');
    const std::string sub = longName + "/" + longName;  // result paths over 254 characters
    WriteSolidBmp(S(sub + "/a.bmp"), 3, 3);
    const std::vector<uint8_t> source = ReadBytes(S(sub + "/a.bmp"));
    // The folders and file name make up 247 characters and the temporary folder adds the rest. Its
    // length varies, so the total is checked before the test relies on it.
    ASSERT_GT(R(sub + "/a.bmp").size(), 254u);

    ConvertSettings settings = SizeSettings(6, 6, false);
    Run(settings);
    EXPECT_EQ(host.succeeded, 1);
    EXPECT_EQ(ListFiles(R()), std::vector<std::string>{sub + "/a.bmp"});
    CRasterImage result;
    LoadBmp(R(sub + "/a.bmp"), &result);
    EXPECT_EQ(result.m_header.biWidth, 6);
    EXPECT_EQ(ReadBytes(S(sub + "/a.bmp")), source);
    // A path cut short would put a file somewhere else, so both trees are listed and the source is
    // compared with its earlier bytes.
    EXPECT_EQ(ListFiles(S()), std::vector<std::string>{sub + "/a.bmp"});
}

}  // namespace
