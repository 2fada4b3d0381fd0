/*
 * Tests the two limits that LoadOptions puts on loading a picture: its number of pixels and the
 * memory it needs. The checking functions are first called directly with sizes around the limits,
 * which also fixes the wording of the reasons they leave in errorText. After that whole files go
 * through CRasterImage::Load, some saved by the program itself and some built here byte by byte or
 * with libjpeg, to show that the decoders apply the limits. A limit of zero means no limit.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image/decode_limit.h"
#include "image/raster_image.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

TEST(DecodeLimit, DefaultsAreASquareOf16384AndOneGibibyte) {
    EXPECT_EQ(LoadOptions{}.maxPixels, uint64_t{16384} * 16384);
    EXPECT_EQ(LoadOptions{}.maxMemory, uint64_t{1} << 30);
}

// The limit itself still fits: 1536 x 1024 is exactly 1572864, so 1025 rows are needed to be
// refused. A megapixel is 1048576 pixels here, which is why a limit of 1000000 reads 0.95. Limits
// are shortened to two decimals, but tiny ones keep two significant digits, as 1000 pixels give
// 0.00095. The largest sides multiply to 2^64 - 2^33 + 1, which still fits in 64 bits.
TEST(DecodeLimit, RefusesAboveTheLimitWithItsSizeInMegapixels) {
    struct {
        uint64_t limit, width, height;
        const char* reason;  // empty when the size fits
    } cases[] = {
        {kDefaultDecodeLimit, 16384, 16384, ""},
        {kDefaultDecodeLimit, 12032, 9024, ""},  // a 108-megapixel photo
        {kDefaultDecodeLimit, 16384, 16385,
         "image is 16384\u00d716385, above the 256-megapixel limit"},
        {kDefaultDecodeLimit, 4294967295, 4294967295,
         "image is 4294967295\u00d74294967295, above the 256-megapixel limit"},
        {kDefaultDecodeLimit, 0, 4294967295, ""},
        {0, 65535, 65535, ""},  // no limit
        {1572864, 1536, 1025, "image is 1536\u00d71025, above the 1.5-megapixel limit"},
        {1000000, 1000, 1000, ""},
        {1000000, 1000, 1001, "image is 1000\u00d71001, above the 0.95-megapixel limit"},
        {1048576 * 3 + 10486, 2000, 2000,
         "image is 2000\u00d72000, above the 3.01-megapixel limit"},
        {1000, 40, 26, "image is 40\u00d726, above the 0.00095-megapixel limit"},
    };
    for (const auto& c : cases) {
        LoadOptions options;
        options.maxPixels = c.limit;
        CRasterImage image;
        const bool fits = *c.reason == '\0';
        EXPECT_EQ(FitsDecodeLimit(image, options, c.width, c.height), fits)
            << c.width << "x" << c.height;
        EXPECT_STREQ(image.m_info.errorText, c.reason);
    }
}

// "image is W×H, above the 256-megapixel limit" with any W and H.
bool IsLimitReason(const std::string& text) {
    const std::string head = "image is ";
    const std::string tail = ", above the 256-megapixel limit";
    const size_t times = text.find("\u00d7");
    // rfind with position 0 tests for a prefix. The length test has to come before the
    // subtraction, which would wrap around for a text shorter than the tail.
    if (text.rfind(head, 0) != 0 || times == std::string::npos || text.size() < tail.size() ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    // True for a non-empty range of digits. When nothing but digits follows, the search returns
    // npos, the largest size_t, which also satisfies the comparison.
    const auto digits = [&](size_t from, size_t to) {
        return to > from && text.find_first_not_of("0123456789", from) >= to;
    };
    // The multiplication sign takes two bytes in UTF-8, so the second number starts after the size
    // of that string, not one byte on.
    return digits(head.size(), times) &&
           digits(times + std::string("\u00d7").size(), text.size() - tail.size());
}

// Tiny files whose headers claim huge pictures fail at the header, by the limit.
TEST(DecodeLimit, HostileFilesFailWithTheLimitReason) {
    const std::filesystem::path dir = testing_support::TestDataDir();
    if (dir.empty() || !std::filesystem::exists(dir / "hostile")) {
        GTEST_SKIP() << "hostile images not found (set IMGCONV_TESTDATA)";
    }
    const struct {
        const char* extension;
        ImageFormat format;
    } formats[] = {{".bmp", FORMAT_BMP},
                   {".gif", FORMAT_GIF},
                   {".jpg", FORMAT_JPG},
                   {".png", FORMAT_PNG},
                   {".tif", FORMAT_TIF}};
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "hostile")) {
        for (const auto& f : formats) {
            if (entry.path().extension() != f.extension) {
                continue;
            }
            CRasterImage image;
            EXPECT_FALSE(image.Load(entry.path().c_str(), f.format)) << entry.path();
            EXPECT_TRUE(IsLimitReason(image.m_info.errorText))
                << entry.path() << ": " << image.m_info.errorText;
            ++files;
        }
    }
    // A folder that is empty or holds other extensions would pass the loop without a single check;
    // the count prevents that.
    EXPECT_GE(files, 18);
}

// The need is rounded up, so one byte above 1024 MB reads 1025 MB and can't look equal to the
// limit, while the limit keeps its fraction. UINT64_MAX gives 2^44 MB, which a sum that rounds up
// before dividing would wrap to nearly nothing. Each figure picks its own unit: in the last row
// the need is in MB and the limit in KB.
TEST(MemoryLimit, RefusesAboveTheLimitInWholeMegabytes) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    struct {
        uint64_t limit, bytes;
        const char* reason;  // empty when the bytes fit
    } cases[] = {
        {kDefaultMemoryLimit, kDefaultMemoryLimit, ""},
        {kDefaultMemoryLimit, kDefaultMemoryLimit + 1, "needs 1025 MB, above the 1024 MB limit"},
        {kDefaultMemoryLimit, UINT64_MAX, "needs 17592186044416 MB, above the 1024 MB limit"},
        {0, UINT64_MAX, ""},  // no limit
        {3 * kMiB / 2, 3 * kMiB / 2 + 1, "needs 2 MB, above the 1.5 MB limit"},
        {1024, 28000, "needs 28 KB, above the 1 KB limit"},
        {1, 2, "needs 2 B, above the 1 B limit"},
        {1536, 2 * kMiB + 1, "needs 3 MB, above the 1.5 KB limit"},
    };
    for (const auto& c : cases) {
        LoadOptions options;
        options.maxMemory = c.limit;
        CRasterImage image;
        EXPECT_EQ(FitsMemoryLimit(image, options, c.bytes), *c.reason == '\0') << c.bytes;
        EXPECT_STREQ(image.m_info.errorText, c.reason);
    }
}

// The estimate has to equal the block that Create really makes, including for depths such as 0 and
// 5; a lower figure would let a picture past the limit.
TEST(MemoryLimit, BlockBytesFollowTheDepthCreateHolds) {
    for (const uint16_t bits : {0, 1, 2, 4, 5, 8, 16, 24, 32}) {
        CRasterImage image;
        ASSERT_NE(image.Create(10, 3, bits), nullptr);
        EXPECT_EQ(BlockBytes(10, 3, bits), image.GetBlockSize()) << bits;
    }
    EXPECT_EQ(BlockBytes(4294967295, 4294967295, 24), UINT64_MAX);
    // The product is 2^70, which would wrap to 0 and pass as no need at all. Staying at UINT64_MAX
    // keeps it above every other limit.
    EXPECT_EQ(BytesOf(uint64_t{1} << 40, uint64_t{1} << 30), UINT64_MAX);
}

// "needs N MB, above the M MB limit" with whole N above M.
bool IsMemoryReason(const std::string& text, uint64_t limitMegabytes) {
    unsigned long long need = 0;
    unsigned long long limit = 0;
    // The %n conversion is not counted in the result of sscanf, so 2 is returned even if the text
    // after the second number differs. In that case consumed stays -1 and the length comparison
    // fails; it fails as well when more text follows.
    int consumed = -1;
    return std::sscanf(text.c_str(), "needs %llu MB, above the %llu MB limit%n", &need, &limit,
                       &consumed) == 2 &&
           size_t(consumed) == text.size() && limit == limitMegabytes && need > limitMegabytes;
}

// Every decoder asks before it allocates: a picture whose block alone is
// above the limit fails with its need, and loads without the limit.
TEST(MemoryLimit, EveryDecoderRefusesAPictureAboveTheLimit) {
    TempDir dir;
    for (const ImageFormat format : {FORMAT_BMP, FORMAT_GIF, FORMAT_JPG, FORMAT_PNG, FORMAT_TIF}) {
        CRasterImage picture;
        // 1200 x 1200: 4.1 MiB at 24 bits, 1.4 MiB at 8.
        FillPattern(picture, 1200, 1200, format == FORMAT_GIF ? 8 : 24);
        const std::string path = dir.File("p" + std::to_string(format));
        ASSERT_TRUE(picture.Save(path.c_str(), format)) << format;
        const uint64_t limitMegabytes = format == FORMAT_GIF ? 1 : 4;
        LoadOptions options;
        options.maxMemory = limitMegabytes << 20;
        CRasterImage image;
        EXPECT_FALSE(image.Load(path.c_str(), format, options)) << format;
        EXPECT_FALSE(image.IsValid()) << format;
        EXPECT_TRUE(IsMemoryReason(image.m_info.errorText, limitMegabytes))
            << format << ": " << image.m_info.errorText;
        options.maxMemory = 0;
        // The same object is loaded again after its failure, so a refused load must leave it
        // usable.
        EXPECT_TRUE(image.Load(path.c_str(), format, options)) << format;
    }
}

enum class JpegScans { kOne, kProgressive, kOneComponentEach };

// A 1024 x 1024 JPEG: grey in one scan or progressive, or colour (4:2:0) in
// three sequential scans of one component each.
std::vector<uint8_t> PatternJpeg(JpegScans scans) {
    constexpr JDIMENSION kSide = 1024;
    const bool colour = scans == JpegScans::kOneComponentEach;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kSide;
    cinfo.image_height = kSide;
    cinfo.input_components = colour ? 3 : 1;
    cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    // Declared outside the branch because cinfo keeps a pointer to it until compression has
    // finished. The zeros stand for the first coefficient and no successive approximation; with Se
    // at 63 each scan carries all 64 coefficients of its component.
    jpeg_scan_info perComponent[3]{};
    if (scans == JpegScans::kProgressive) {
        jpeg_simple_progression(&cinfo);
    } else if (colour) {
        for (int i = 0; i < 3; ++i) {
            perComponent[i].comps_in_scan = 1;
            perComponent[i].component_index[0] = i;
            perComponent[i].Se = 63;
        }
        cinfo.scan_info = perComponent;
        cinfo.num_scans = 3;
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(kSide * JDIMENSION(cinfo.input_components));
    while (cinfo.next_scanline < kSide) {
        for (size_t x = 0; x < row.size(); ++x) {
            row[x] = JSAMPLE((x ^ cinfo.next_scanline) & 0xFF);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The bytes are copied out first because jpeg_mem_dest allocated the buffer with malloc and
    // leaves freeing it to the caller; jpeg_destroy_compress does not do so.
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return bytes;
}

// Shrunk to 1/8 the picture takes 16 KiB, but a file of several scans makes
// the library keep every coefficient of the whole frame: 2 MiB for 1024 x
// 1024 grey, 3 MiB in colour. A progressive file says so in its header; a
// sequential one only as its scans come, and is stopped by the library.
TEST(MemoryLimit, JpegOfSeveralScansCountsTheLibrarysCoefficients) {
    TempDir dir;
    // Needs are rounded up: 2 MiB of coefficients plus the 16 KiB picture read as 3 MB, and 3 MiB
    // plus the colour picture as 4 MB. A single scan needs no stored coefficients and stays below
    // 1 MiB.
    const struct {
        const char* name;
        JpegScans scans;
        const char* reason;  // under a 1 MiB limit; empty when it loads
        uint64_t enough;     // a limit that lets it load
    } cases[] = {
        {"one scan", JpegScans::kOne, "", 1},
        {"progressive", JpegScans::kProgressive, "needs 3 MB, above the 1 MB limit", 3},
        {"one component each", JpegScans::kOneComponentEach, "needs 4 MB, above the 1 MB limit", 4},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File(std::string(c.name) + ".jpg");
        WriteBytes(path, PatternJpeg(c.scans));
        LoadOptions options;
        // Asks for 1/8 of each side, so the picture itself is small and the coefficients decide
        // the outcome.
        options.pickSize = [](int32_t, int32_t, uint16_t) { return DecodeSize{128, 128, 0, 0}; };
        options.maxMemory = uint64_t{1} << 20;
        CRasterImage image;
        EXPECT_EQ(image.Load(path.c_str(), FORMAT_JPG, options), *c.reason == '\0') << c.name;
        EXPECT_STREQ(image.m_info.errorText, c.reason) << c.name;
        options.maxMemory = c.enough << 20;
        ASSERT_TRUE(image.Load(path.c_str(), FORMAT_JPG, options))
            << c.name << ": " << image.m_info.errorText;
        EXPECT_EQ(image.m_header.biWidth, 128) << c.name;
    }
}

// A TIFF of a few hundred bytes whose pixels have 65,535 samples: well
// within the pixel limit, it would make libtiff ask for terabytes.
TEST(MemoryLimit, TiffSamplesPerPixelCountInTheNeed) {
    std::vector<uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&file](uint32_t v) {
        file.insert(file.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    const auto put32 = [&put16](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // Entries go in ascending tag order, as TIFF requires. The 65535 x 900 pixels are about 59
    // million, far below the pixel limit, but with 65,535 one-byte samples each they come to some
    // 3.9 * 10^12 bytes.
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {{256, 4, 65535}, {257, 4, 900},   {258, 3, 8},   {259, 3, 1},  {262, 3, 1},
                   {273, 4, 8},     {277, 3, 65535}, {278, 4, 900}, {279, 4, 100}};
    put16(uint16_t(std::size(entries)));
    for (const auto& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(1);
        // The value field has four bytes. In little-endian order a 16-bit value fills the first
        // two, so put32 suits both types.
        put32(e.value);
    }
    // An offset of zero says that no further directory follows.
    put32(0);
    // Supplies the 100 bytes that the last entry gives as the strip's length.
    file.resize(file.size() + 100);
    TempDir dir;
    WriteBytes(dir.File("samples.tif"), file);
    CRasterImage image;
    EXPECT_FALSE(image.Load(dir.File("samples.tif").c_str(), FORMAT_TIF));
    EXPECT_TRUE(IsMemoryReason(image.m_info.errorText, 1024)) << image.m_info.errorText;
}

}  // namespace
