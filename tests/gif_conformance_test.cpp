// The GIF files of the public conformance suites: every file loads or fails
// cleanly (the sanitizer build catches the rest), the valid ones load at the
// size of their first image descriptor, and those without transparency whose
// image fills the screen decode to the reference pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "tests/support/sha256.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// A "name=WxH" size from the manifest's detail column.
bool DetailSize(const std::string& detail, const std::string& name, int* width, int* height) {
    const size_t at = detail.find(name + "=");
    return at != std::string::npos &&
           std::sscanf(detail.c_str() + at + name.size() + 1, "%dx%d", width, height) == 2;
}

// Top row first, each pixel as its palette colour's red, green, blue.
std::vector<uint8_t> PaletteRgb(const CRasterImage& image) {
    std::vector<uint8_t> rgb;
    for (int32_t y = image.m_header.biHeight - 1; y >= 0; --y) {
        for (uint8_t index : RowPixels(image, y)) {
            uint8_t c[3];
            image.GetPaletteColor(index, &c[0], &c[1], &c[2]);
            rgb.insert(rgb.end(), c, c + 3);
        }
    }
    return rgb;
}

}  // namespace

TEST(GifConformance, SuiteFiles) {
    const auto rows = ReadManifest();
    if (rows.empty()) {
        GTEST_SKIP() << testing_support::kNoTestData;
    }
    const std::set<std::string> suites = {"gif-ancell", "gif-peterdn", "oiio-images",
                                          "file-scraper"};
    int sized = 0;
    int digested = 0;
    for (const ManifestRow& row : rows) {
        if (row["format"] != "gif" || row["role"] != "test" || suites.count(row["suite"]) == 0) {
            continue;
        }
        SCOPED_TRACE(row["path"]);
        CRasterImage image;
        const bool ok = image.Load((TestDataDir() / row["path"]).string().c_str(), FORMAT_GIF);
        EXPECT_EQ(ok, image.IsValid());
        int width = 0;
        int height = 0;
        if (row["expected"] != "valid" || !row["rule_note"].empty() ||
            !DetailSize(row["detail"], "img0", &width, &height)) {
            continue;
        }
        ++sized;
        ASSERT_TRUE(ok);
        EXPECT_EQ(image.m_header.biWidth, width);
        EXPECT_EQ(image.m_header.biHeight, height);
        EXPECT_EQ(image.m_header.biBitCount, 8);

        int screenWidth = 0;
        int screenHeight = 0;
        if (DetailSize(row["detail"], "screen", &screenWidth, &screenHeight) &&
            screenWidth == width && screenHeight == height && !row["rgb8_sha256"].empty() &&
            row["im_type"].find("Alpha") == std::string::npos) {
            ++digested;
            EXPECT_EQ(Sha256Hex(PaletteRgb(image)), row["rgb8_sha256"]);
        }
    }
    EXPECT_GT(sized, 50);
    EXPECT_GT(digested, 50);
}
