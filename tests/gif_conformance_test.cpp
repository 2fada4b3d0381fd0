// The GIF files of the public conformance suites: every file loads or fails
// cleanly (the sanitizer build catches the rest), and the valid ones load at
// the size of their first image descriptor.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/support/test_support.h"

using namespace testing_support;

TEST(GifConformance, SuiteFiles) {
    const auto rows = ReadManifest();
    if (rows.empty()) {
        GTEST_SKIP() << "conformance images not found (set IMGCONV_TESTDATA)";
    }
    const std::set<std::string> suites = {"gif-ancell", "gif-peterdn", "oiio-images",
                                          "file-scraper"};
    const std::regex firstImage(R"(img0=(\d+)x(\d+))");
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
        std::smatch size;
        if (row["expected"] != "valid" || !row["rule_note"].empty() ||
            !std::regex_search(row["detail"], size, firstImage)) {
            continue;
        }
        ++checked;
        ASSERT_TRUE(ok);
        EXPECT_EQ(image.m_header.biWidth, std::stoi(size[1]));
        EXPECT_EQ(image.m_header.biHeight, std::stoi(size[2]));
        EXPECT_EQ(image.m_header.biBitCount, 8);
    }
    EXPECT_GT(checked, 50);
    EXPECT_GE(loaded, checked);
}
