// The GIF files of the public conformance suites: every file loads or fails
// cleanly (the sanitizer build catches the rest), and the valid ones load at
// the size of their first image descriptor.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// The first image descriptor's size from the manifest's "img0=WxH".
bool FirstImageSize(const std::string& detail, int* width, int* height) {
    const size_t at = detail.find("img0=");
    return at != std::string::npos &&
           std::sscanf(detail.c_str() + at, "img0=%dx%d", width, height) == 2;
}

}  // namespace

TEST(GifConformance, SuiteFiles) {
    const auto rows = ReadManifest();
    if (rows.empty()) {
        GTEST_SKIP() << "conformance images not found (set IMGCONV_TESTDATA)";
    }
    const std::set<std::string> suites = {"gif-ancell", "gif-peterdn", "oiio-images",
                                          "file-scraper"};
    int loaded = 0;
    int checked = 0;
    for (const ManifestRow& row : rows) {
        if (row["format"] != "gif" || row["role"] != "test" || suites.count(row["suite"]) == 0) {
            continue;
        }
        SCOPED_TRACE(row["path"]);
        CRasterImage image;
        const bool ok = image.Load((TestDataDir() / row["path"]).string().c_str(), FORMAT_GIF);
        loaded += ok ? 1 : 0;
        EXPECT_EQ(ok, image.IsValid());
        int width = 0;
        int height = 0;
        if (row["expected"] != "valid" || !row["rule_note"].empty() ||
            !FirstImageSize(row["detail"], &width, &height)) {
            continue;
        }
        ++checked;
        ASSERT_TRUE(ok);
        EXPECT_EQ(image.m_header.biWidth, width);
        EXPECT_EQ(image.m_header.biHeight, height);
        EXPECT_EQ(image.m_header.biBitCount, 8);
    }
    EXPECT_GT(checked, 50);
    EXPECT_GE(loaded, checked);
}
