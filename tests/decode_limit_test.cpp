#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/decode_limit.h"
#include "image/raster_image.h"
#include "tests/support/test_support.h"

namespace {

// Every test leaves the process-wide limit as it found it.
class DecodeLimit : public testing::Test {
protected:
    ~DecodeLimit() override { SetDecodeLimit(m_saved); }

private:
    uint64_t m_saved = GetDecodeLimit();
};

TEST_F(DecodeLimit, DefaultIsASquareOf16384) {
    EXPECT_EQ(GetDecodeLimit(), uint64_t{16384} * 16384);
}

TEST_F(DecodeLimit, RefusesAboveTheLimitWithItsSizeInMegapixels) {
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
        SetDecodeLimit(c.limit);
        CRasterImage image;
        const bool fits = *c.reason == '\0';
        EXPECT_EQ(FitsDecodeLimit(image, c.width, c.height), fits) << c.width << "x" << c.height;
        EXPECT_STREQ(image.m_info.errorText, c.reason);
    }
}

// "image is W×H, above the 256-megapixel limit" with any W and H.
bool IsLimitReason(const std::string& text) {
    const std::string head = "image is ";
    const std::string tail = ", above the 256-megapixel limit";
    const size_t times = text.find("\u00d7");
    if (text.rfind(head, 0) != 0 || times == std::string::npos || text.size() < tail.size() ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const auto digits = [&](size_t from, size_t to) {
        return to > from && text.find_first_not_of("0123456789", from) >= to;
    };
    return digits(head.size(), times) &&
           digits(times + std::string("\u00d7").size(), text.size() - tail.size());
}

// Tiny files whose headers claim huge pictures fail at the header, by the limit.
TEST_F(DecodeLimit, HostileFilesFailWithTheLimitReason) {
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
    EXPECT_GE(files, 18);
}

}  // namespace
