// The public conformance suites' JPEG and PNG inputs: no crash or sanitizer
// report on any of them; valid files load at the manifest's size; where the
// reference decoder works like ours, the pixels match its digest; every file
// that loads survives a PNG round trip unchanged and a JPEG one at its size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sha256.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ManifestRow;
using testing_support::RgbTopDown;

int DetailNumber(const std::string& detail, const std::string& key) {
    const size_t at = detail.find(key + "=");
    return at == std::string::npos ? -1 : std::stoi(detail.substr(at + key.size() + 1));
}

bool HasChunk(const std::vector<uint8_t>& file, const char* type) {
    const std::string bytes(file.begin(), file.end());
    return bytes.find(type) != std::string::npos;
}

// Where our decode and the reference decode are defined alike. JPEG: the same
// libjpeg with default settings, one or three components. PNG: palette files
// (tRNS ignored by both for RGB output), and grey or RGB files without tRNS at
// 8 or 16 bits (16-bit samples keep their high byte in both); not grey below
// 8 bits, whose grey ramp differs from the reference scaling, and not alpha.
bool DigestIsComparable(const ManifestRow& row, const std::vector<uint8_t>& file) {
    if (row["format"] == "jpeg") {
        return row["pil_mode"] == "RGB" || row["pil_mode"] == "L";
    }
    const int colorType = DetailNumber(row["detail"], "ctype");
    const int depth = DetailNumber(row["detail"], "depth");
    if (colorType == 3) {
        return true;
    }
    return (colorType == 0 || colorType == 2) && depth >= 8 && !HasChunk(file, "tRNS");
}

void CheckSuite(const std::string& format, ImageFormat code) {
    const std::vector<ManifestRow> rows = testing_support::ReadManifest();
    if (rows.empty()) {
        GTEST_SKIP() << testing_support::kNoTestData;
    }
    const std::filesystem::path dir = testing_support::TestDataDir();
    testing_support::TempDir out;
    int loaded = 0, digests = 0;
    for (const ManifestRow& row : rows) {
        if (row["role"] != "test" || row["format"] != format) {
            continue;
        }
        SCOPED_TRACE(row["path"]);
        const std::string path = (dir / row["path"]).string();
        CRasterImage image;
        const bool ok = image.Load(path.c_str(), code);
        if (row["expected"] == "valid" && row["rule_note"].empty()) {
            EXPECT_TRUE(ok);
        }
        if (!ok) {
            EXPECT_FALSE(image.IsValid());
            continue;
        }
        ++loaded;
        if (!row["width"].empty()) {
            EXPECT_EQ(image.m_header.biWidth, std::stoi(row["width"]));
            EXPECT_EQ(image.m_header.biHeight, std::stoi(row["height"]));
        }
        const std::vector<uint8_t> file = testing_support::ReadBytes(path);
        if (!row["rgb8_sha256"].empty() && row["expected"] == "valid" &&
            DigestIsComparable(row, file)) {
            ++digests;
            EXPECT_EQ(testing_support::Sha256Hex(RgbTopDown(image)), row["rgb8_sha256"]);
        }

        CRasterImage png, jpeg;
        ASSERT_TRUE(image.Save(out.File("copy.png").c_str(), FORMAT_PNG));
        ASSERT_TRUE(png.Load(out.File("copy.png").c_str(), FORMAT_PNG));
        EXPECT_EQ(png.m_header.biBitCount, image.m_header.biBitCount);
        EXPECT_EQ(RgbTopDown(png), RgbTopDown(image));
        ASSERT_TRUE(image.Save(out.File("copy.jpg").c_str(), FORMAT_JPG));
        ASSERT_TRUE(jpeg.Load(out.File("copy.jpg").c_str(), FORMAT_JPG));
        EXPECT_EQ(jpeg.m_header.biWidth, image.m_header.biWidth);
        EXPECT_EQ(jpeg.m_header.biHeight, image.m_header.biHeight);
    }
    EXPECT_GT(loaded, 0);
    std::printf("%s: %d files loaded, %d compared with the reference digest\n", format.c_str(),
                loaded, digests);
}

TEST(JpegSuite, EveryJpegLoadsOrFailsCleanly) {
    CheckSuite("jpeg", FORMAT_JPG);
}

TEST(PngSuite, EveryPngLoadsOrFailsCleanly) {
    CheckSuite("png", FORMAT_PNG);
}

}  // namespace
