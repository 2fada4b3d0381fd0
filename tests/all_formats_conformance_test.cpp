// The older files every other tool reads, with allFormats: each RLE and
// bit-field BMP and each LZW or deep-sample TIFF of the public conformance
// folder decodes to
// what a reference decoder shows (ImageMagick, or Pillow where ImageMagick
// cannot read the file), alpha composited over the same background; the
// files still refused fail with the exact reasons of kRefused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image/raster_image.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ManifestRow;

constexpr char kPython[] = "/usr/bin/python3";
constexpr uint32_t kBackground = 0x00FFFFFF;  // white, 0x00BBGGRR
constexpr unsigned kSecondsPerFile = 60;

// Valid or arguably valid files that stay refused, and why.
const std::map<std::string, std::string> kRefused = {
    {"bmpsuite/q/pal1huffmsb.bmp", "BMP compression 3 (Huffman 1D) is not supported"},
    {"bmpsuite/q/rgb24jpeg.bmp", "BMP compression 4 (JPEG) is not supported"},
    {"bmpsuite/q/rgb24png.bmp", "BMP compression 5 (PNG) is not supported"},
    {"bmpsuite/q/rgb24rle24.bmp", "BMP compression 4 (RLE24) is not supported"},
    {"oiio-images/libtiffpic/depth/flower-palette-16.tif",
     "TIFF with 16-bit palette samples is not supported"},
    {"oiio-images/libtiffpic/depth/flower-separated-contig-16.tif",
     "TIFF with 16-bit CMYK samples is not supported"},
    {"oiio-images/libtiffpic/depth/flower-separated-planar-16.tif",
     "TIFF with 16-bit CMYK samples is not supported"},
};

// Files no reference decoder reads right, and a file of the same picture
// that one does: neither reads BMP compression 6; Pillow does not read
// 24-bit TIFF samples and ImageMagick shifts them by a pixel.
const std::map<std::string, std::string> kSamePictureAs = {
    {"bmpsuite/q/rgba32abf.bmp", "bmpsuite/q/rgba32-1.bmp"},
    {"oiio-images/libtiffpic/depth/flower-minisblack-24.tif",
     "oiio-images/libtiffpic/depth/flower-minisblack-16.tif"},
    {"oiio-images/libtiffpic/depth/flower-rgb-contig-24.tif",
     "oiio-images/libtiffpic/depth/flower-rgb-contig-16.tif"},
    {"oiio-images/libtiffpic/depth/flower-rgb-planar-24.tif",
     "oiio-images/libtiffpic/depth/flower-rgb-planar-16.tif"},
};

// ImageMagick is the reference, Pillow where it cannot read a file; and here
// where ImageMagick converts YCbCr its own way (Pillow converts it through
// libtiff, as we do).
const std::map<std::string, std::string> kPillowFirst = {
    {"oiio-images/libtiffpic/ycbcr-cat.tif", "ImageMagick's YCbCr conversion differs"},
};

// Files where the references are known to show something else, and how far
// the comparison goes for them; kNotCompared: loading only.
constexpr int kNotCompared = -1;
struct Departure {
    int tolerance;
    const char* why;
};
const std::map<std::string, Departure> kDepartures = {
    {"bmpsuite/q/pal4rlecut.bmp",
     {kNotCompared,
      "cut short inside the codes: ImageMagick refuses it, Pillow drops the rows "
      "of its last partial read (and misplaces RLE4 pixels); we keep every row"}},
    {"bmpsuite/q/pal8rlecut.bmp",
     {kNotCompared,
      "cut short inside the codes: ImageMagick refuses it, Pillow drops the rows "
      "of its last partial read; we keep every row"}},
    {"oiio-images/libtiffpic/off_l16.tif",
     {kNotCompared,
      "LogL luminance: libtiff's RGBA conversion and ImageMagick map it to 8 bits "
      "each their own way, and Pillow does not read it"}},
    {"oiio-images/libtiffpic/strike.tif",
     {8,
      "stores colours above their associated alpha (174 with alpha 169), which Pillow "
      "clips to full scale"}},
};

// The bits of the narrowest colour or alpha mask of a bit-field BMP; the
// masks sit at offset 54 whether they end a longer header or follow a
// 40-byte one.
int NarrowestMask(const std::string& path) {
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(path);
    const uint32_t headerSize = testing_support::Le32At(bytes, 14);
    const bool alpha = headerSize >= 56 || testing_support::Le32At(bytes, 30) == 6;
    int narrowest = 8;
    for (int i = 0; i < (alpha ? 4 : 3); ++i) {
        const uint32_t mask = testing_support::Le32At(bytes, 54 + 4 * size_t(i));
        if (mask != 0) {
            narrowest = std::min(narrowest, std::popcount(mask));
        }
    }
    return narrowest;
}

// How far a channel may stand from the reference. RLE expands palette
// indices, so nothing may differ. An n-bit mask channel is widened to 8 bits
// by repeating its bits here, by shifting and rounding in the references (a
// 1-bit 1 is 255 here, 128 there): they differ by up to 2^(8 - n), and so may
// alpha of n bits change a composited colour. Wider channels and deep TIFF
// samples are brought to 8 bits by both, each rounding in its own way.
int Tolerance(const ManifestRow& row, const std::string& path) {
    const std::string& detail = row["detail"];
    if (row["format"] != "bmp") {
        return 1;
    }
    if (detail.find("(RLE") != std::string::npos) {
        return 0;
    }
    return std::max(1, 1 << (8 - NarrowestMask(path)));
}

bool IsCovered(const ManifestRow& row) {
    if (row["role"] != "test") {
        return false;
    }
    const std::string& detail = row["detail"];
    if (row["format"] == "bmp") {
        for (const char* compression :
             {"comp=1(", "comp=2(", "comp=3(", "comp=4(", "comp=5(", "comp=6("}) {
            if (detail.find(compression) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    if (row["format"] != "tiff") {
        return false;
    }
    const size_t bits = detail.find("bps=");
    const std::string depth =
        bits == std::string::npos ? "" : detail.substr(bits + 4, detail.find(' ', bits) - bits - 4);
    const bool deep =
        !depth.empty() && depth != "1" && depth != "2" && depth != "4" && depth != "8";
    return deep || detail.find("comp=LZW") != std::string::npos;
}

std::vector<ManifestRow> Rows() {
    std::vector<ManifestRow> rows;
    for (ManifestRow& row : testing_support::ReadManifest()) {
        if (IsCovered(row)) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

struct Reference {
    int width = 0;
    int height = 0;
    std::string decoder;
    std::vector<uint8_t> rgba;
};

// Runs the reference script on the file, reading its output to the end.
bool DecodeReference(const std::string& path, const char* first, Reference* reference) {
    const std::string command = std::string(kPython) + " '" IMGCONV_REFERENCE_SCRIPT "' '" + path +
                                "' " + first + " 2>/dev/null";
    std::vector<uint8_t> out;
    if (!testing_support::RunAndRead(command, &out)) {
        return false;
    }
    const auto newline = std::find(out.begin(), out.end(), uint8_t('\n'));
    if (newline == out.end()) {
        return false;
    }
    char decoder[32] = "";
    const std::string header(out.begin(), newline);
    if (std::sscanf(header.c_str(), "%d %d %31s", &reference->width, &reference->height, decoder) !=
        3) {
        return false;
    }
    reference->decoder = decoder;
    reference->rgba.assign(newline + 1, out.end());
    return reference->rgba.size() == size_t(reference->width) * size_t(reference->height) * 4;
}

// The reference over a background (0x00BBGGRR) as 8-bit red, green, blue.
std::vector<uint8_t> Composited(const Reference& reference, uint32_t background) {
    std::vector<uint8_t> rgb;
    rgb.reserve(reference.rgba.size() / 4 * 3);
    for (size_t i = 0; i < reference.rgba.size(); i += 4) {
        const int alpha = reference.rgba[i + 3];
        for (int c = 0; c < 3; ++c) {
            const int back = int(background >> (8 * c)) & 0xFF;
            rgb.push_back(
                uint8_t((reference.rgba[i + c] * alpha + back * (255 - alpha) + 127) / 255));
        }
    }
    return rgb;
}

class AllFormatsConformance : public ::testing::TestWithParam<ManifestRow> {};

TEST_P(AllFormatsConformance, DecodesAsTheReference) {
    const ManifestRow& row = GetParam();
    const std::string path = (testing_support::TestDataDir() / row["path"]).string();
    alarm(kSecondsPerFile);  // a hang ends the process, and so fails the test

    CRasterImage image;
    LoadOptions options;
    options.allFormats = true;
    options.hasBackground = true;
    options.background = kBackground;
    const bool bmp = row["format"] == "bmp";
    const bool loaded = image.Load(path.c_str(), bmp ? FORMAT_BMP : FORMAT_TIF, options);
    const auto refused = kRefused.find(row["path"]);
    if (refused != kRefused.end()) {
        EXPECT_FALSE(loaded);
        EXPECT_EQ(image.m_info.errorText, refused->second);
        alarm(0);
        return;
    }
    if (row["expected"] == "invalid") {
        // Broken on purpose: loading what can be read or refusing are both
        // sound, and readers differ on what damaged codes mean.
        EXPECT_EQ(loaded, image.IsValid());
        alarm(0);
        return;
    }
    ASSERT_TRUE(loaded) << image.m_info.errorText;
    const auto departure = kDepartures.find(row["path"]);
    if (departure != kDepartures.end()) {
        RecordProperty("departure", departure->second.why);
    }
    if (departure != kDepartures.end() && departure->second.tolerance == kNotCompared) {
        alarm(0);
        return;
    }
    if (!std::filesystem::exists(kPython)) {
        alarm(0);
        GTEST_SKIP() << "no Python for the reference decoders";
    }
    const auto sibling = kSamePictureAs.find(row["path"]);
    const std::string referencePath =
        sibling == kSamePictureAs.end()
            ? path
            : (testing_support::TestDataDir() / sibling->second).string();
    Reference reference;
    const bool pillowFirst = kPillowFirst.count(row["path"]) != 0;
    ASSERT_TRUE(DecodeReference(referencePath, pillowFirst ? "pillow" : "imagemagick", &reference))
        << "no reference decoder read it";
    alarm(0);
    ASSERT_EQ(image.m_header.biWidth, reference.width);
    ASSERT_EQ(image.m_header.biHeight, reference.height);
    const std::vector<uint8_t> ours = testing_support::RgbTopDown(image);
    // libtiff's RGBA conversion premultiplies alpha, which the TIFF reader
    // then drops: the picture over black.
    const std::vector<uint8_t> theirs = Composited(reference, bmp ? kBackground : 0);
    // Pixels RLE codes skip are left undefined by the format; a reference
    // may show them transparent, we show index 0. Only defined ones count.
    const bool definedOnly = row["detail"].find("(RLE") != std::string::npos;
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (definedOnly && reference.rgba[i / 3 * 4 + 3] != 255) {
            continue;
        }
        const int difference = std::abs(int(ours[i]) - int(theirs[i]));
        if (difference > worst) {
            worst = difference;
            worstAt = i;
        }
    }
    const int tolerance =
        departure != kDepartures.end() ? departure->second.tolerance : Tolerance(row, path);
    EXPECT_LE(worst, tolerance) << "against " << reference.decoder << ": pixel " << worstAt / 3
                                << " channel " << worstAt % 3 << " is " << int(ours[worstAt])
                                << ", not " << int(theirs[worstAt]);
}

std::string TestName(const ::testing::TestParamInfo<ManifestRow>& info) {
    return testing_support::TestNameOf(info.param["path"]);
}

INSTANTIATE_TEST_SUITE_P(Files, AllFormatsConformance, ::testing::ValuesIn(Rows()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AllFormatsConformance);

TEST(AllFormatsConformanceSuite, IsPresent) {
    if (testing_support::TestDataDir().empty()) {
        GTEST_SKIP() << testing_support::kNoTestData;
    }
    EXPECT_GT(Rows().size(), 40u);
}

}  // namespace
