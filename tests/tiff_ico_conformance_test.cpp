// The TIFF and ICO/CUR files of the public conformance folder, one test per
// file: no crash, hang or sanitizer report; valid files load at the
// manifest's size; refused files fail with their message; whatever loads
// survives a save and load in the formats of this unit.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/raster_image.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ManifestRow;

constexpr char kLzwText[] =
    "LZW compression is no longer supported due to Unisys patent enforcement";
constexpr unsigned kSecondsPerFile = 10;

std::vector<ManifestRow> Rows() {
    std::vector<ManifestRow> rows;
    for (ManifestRow& row : testing_support::ReadManifest()) {
        const std::string& format = row["format"];
        if (row["role"] == "test" && (format == "tiff" || format == "ico" || format == "cur")) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Saves the image in the format, loads it back and compares what the format
// keeps: sizes always, and palette and pixels where the depth survives.
void ExpectRoundTrip(CRasterImage& image, ImageFormat format) {
    testing_support::TempDir dir;
    const std::string file = dir.File("again");
    ASSERT_TRUE(image.Save(file.c_str(), format)) << image.m_info.errorText;
    CRasterImage again;
    ASSERT_TRUE(again.Load(file.c_str(), format)) << again.m_info.errorText;
    ASSERT_EQ(again.m_header.biWidth, image.m_header.biWidth);
    ASSERT_EQ(again.m_header.biHeight, image.m_header.biHeight);
    if (again.m_header.biBitCount != image.m_header.biBitCount) {
        return;  // a 1-bit TIFF palette file reads back as true colour
    }
    // Palette colours and row pixels; TIFF keeps neither the fourth palette
    // byte nor the row padding.
    for (uint32_t i = 0; i < image.m_header.biClrUsed; ++i) {
        const RGBQUAD a = again.GetPalette()[i];
        const RGBQUAD b = image.GetPalette()[i];
        ASSERT_EQ(std::vector<int>({a.rgbRed, a.rgbGreen, a.rgbBlue}),
                  std::vector<int>({b.rgbRed, b.rgbGreen, b.rgbBlue}))
            << "palette entry " << i;
    }
    for (int32_t y = 0; y < image.m_header.biHeight; ++y) {
        ASSERT_EQ(testing_support::RowPixels(again, y), testing_support::RowPixels(image, y))
            << "row " << y;
    }
}

// Whether libtiff's own RGBA conversion takes the file's first page: where it
// does not, the RGBA route reports a corrupted file.
bool LibtiffConverts(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) {
        return false;
    }
    char message[1024];
    TIFFRGBAImage rgba;
    const bool converts =
        TIFFRGBAImageOK(tif, message) && TIFFRGBAImageBegin(&rgba, tif, 1, message);
    if (converts) {
        TIFFRGBAImageEnd(&rgba);
    }
    TIFFClose(tif);
    return converts;
}

// A true-colour TIFF load holds libtiff's own conversion of page 0.
void ExpectLibtiffConversion(const std::string& path, const CRasterImage& image) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    const auto width = static_cast<uint32_t>(image.m_header.biWidth);
    const auto height = static_cast<uint32_t>(image.m_header.biHeight);
    std::vector<uint32_t> raster(size_t{width} * height);
    const int converted = TIFFReadRGBAImage(tif, width, height, raster.data(), 1);
    TIFFClose(tif);
    ASSERT_TRUE(converted);
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> expected;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = raster[size_t{y} * width + x];
            expected.insert(expected.end(),
                            {uint8_t(TIFFGetB(p)), uint8_t(TIFFGetG(p)), uint8_t(TIFFGetR(p))});
        }
        ASSERT_EQ(testing_support::RowPixels(image, int32_t(y)), expected) << "row " << y;
    }
}

class TiffIcoConformance : public ::testing::TestWithParam<ManifestRow> {};

TEST_P(TiffIcoConformance, LoadsOrFailsCleanly) {
    const ManifestRow& row = GetParam();
    const std::string path = (testing_support::TestDataDir() / row["path"]).string();
    const ImageFormat format = row["format"] == "tiff" ? FORMAT_TIF : FORMAT_ICO;
    const std::string& rule = row["rule_note"];
    alarm(kSecondsPerFile);  // a hang ends the process, and so fails the test

    CRasterImage image;
    const bool loaded = image.Load(path.c_str(), format);
    if (StartsWith(rule, "rule: refused")) {
        EXPECT_FALSE(loaded);
        EXPECT_STREQ(image.m_info.errorText, kLzwText);
    } else if (rule.find("tiled") != std::string::npos) {
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(StartsWith(image.m_info.errorText, "tiled TIFF with "))
            << image.m_info.errorText;
    } else if (row["expected"] == "valid" && rule.empty()) {
        if (format == FORMAT_TIF && !LibtiffConverts(path)) {
            // Deep RGB, CMYK and palette samples that libtiff cannot convert:
            // the reason names them.
            const std::string reason = image.m_info.errorText;
            EXPECT_FALSE(loaded);
            EXPECT_TRUE(StartsWith(reason, "TIFF with ") &&
                        reason.find("-bit ") != std::string::npos &&
                        reason.ends_with(" samples is not supported"))
                << reason;
        } else {
            ASSERT_TRUE(loaded) << image.m_info.errorText;
        }
    }
    if (loaded) {
        ASSERT_TRUE(image.IsValid());
        if (row["expected"] != "invalid") {
            EXPECT_EQ(std::to_string(image.m_header.biWidth), row["width"]);
            EXPECT_EQ(std::to_string(image.m_header.biHeight), row["height"]);
        }
        if (format == FORMAT_TIF && image.m_header.biBitCount == 24) {
            ExpectLibtiffConversion(path, image);
        }
        ExpectRoundTrip(image, FORMAT_TIF);
        if (image.m_header.biBitCount <= 8 && image.m_header.biWidth <= 255 &&
            image.m_header.biHeight <= 255) {
            ExpectRoundTrip(image, FORMAT_ICO);
        }
    } else {
        EXPECT_FALSE(image.IsValid());
    }
    alarm(0);
}

std::string TestName(const ::testing::TestParamInfo<ManifestRow>& info) {
    const std::string& path = info.param["path"];
    return std::to_string(info.index) + "_" +
           testing_support::TestNameOf(path.substr(path.rfind('/') + 1));
}

INSTANTIATE_TEST_SUITE_P(Files, TiffIcoConformance, ::testing::ValuesIn(Rows()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TiffIcoConformance);

TEST(TiffIcoConformanceSuite, IsPresent) {
    if (testing_support::TestDataDir().empty()) {
        GTEST_SKIP() << testing_support::kNoTestData;
    }
    EXPECT_GT(Rows().size(), 150u);
}

}  // namespace
