// Camera RAW files: a camera's CR2 (rawtran-doc) and DNGs made here,
// developed by imgconv and compared with LibRaw's own dcraw_emu at the same
// settings; the camera's metadata in the results; and damaged files refused
// with their reason before anything is allocated for their claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "image/raster_image.h"
#include "tests/support/dng_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testing_support::DngBytes;
using testing_support::DngFixture;
using testing_support::ReadBytes;
using testing_support::ReadPng;
using testing_support::RunAndRead;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

constexpr char kCameraFile[] = "/usr/share/doc/rawtran/IMG_5952.CR2";

// Runs a shell command and returns what it printed on both outputs.
std::string Shell(const std::string& command, bool* succeeded = nullptr) {
    std::vector<uint8_t> out;
    const bool ran = RunAndRead(command + " 2>&1", &out);
    if (succeeded != nullptr) {
        *succeeded = ran;
    }
    return std::string(out.begin(), out.end());
}

std::string Imgconv(const std::string& arguments) {
    return Shell(std::string(IMGCONV_BINARY) + " " + arguments);
}

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // top row first
};

// dcraw_emu's development of `path` with the camera's white balance into
// sRGB, as an 8-bit PPM, with its further `flags`: "-t 0" keeps the pixels
// as stored, "-h" develops at half size.
Picture DcrawEmu(const std::string& path, const std::string& ppm, const std::string& flags) {
    bool ran = false;
    const std::string said = Shell("dcraw_emu -w -o 1 " + flags + " -Z " + ppm + " " + path, &ran);
    EXPECT_TRUE(ran) << said;
    const std::vector<uint8_t> bytes = ReadBytes(ppm);
    Picture picture;
    int maxValue = 0;
    int consumed = 0;
    const std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &picture.width, &picture.height, &maxValue,
                    &consumed) != 3 ||
        maxValue != 255) {
        ADD_FAILURE() << "not an 8-bit PPM: " << ppm;
        return {};
    }
    const size_t start = size_t(consumed) + 1;  // one whitespace byte after the header
    picture.rgb.assign(bytes.begin() + std::min(start, bytes.size()), bytes.end());
    EXPECT_EQ(picture.rgb.size(), size_t(picture.width) * size_t(picture.height) * 3);
    return picture;
}

Picture PngRgb(const std::string& path) {
    const testing_support::PngPicture png = ReadPng(path);
    Picture picture{png.width, png.height, {}};
    for (const testing_support::Rgba& pixel : png.pixels) {
        picture.rgb.insert(picture.rgb.end(), {pixel.red, pixel.green, pixel.blue});
    }
    return picture;
}

// The same size, and per channel a mean absolute difference below a tenth of
// a level and no pixel more than two levels apart.
void ExpectClose(const Picture& ours, const Picture& reference) {
    ASSERT_EQ(ours.width, reference.width);
    ASSERT_EQ(ours.height, reference.height);
    ASSERT_EQ(ours.rgb.size(), reference.rgb.size());
    double sum[3] = {};
    int most[3] = {};
    for (size_t i = 0; i < ours.rgb.size(); ++i) {
        const int difference = std::abs(int(ours.rgb[i]) - int(reference.rgb[i]));
        sum[i % 3] += difference;
        most[i % 3] = std::max(most[i % 3], difference);
    }
    const double pixels = double(ours.rgb.size() / 3);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_LT(sum[channel] / pixels, 0.1) << "channel " << channel;
        EXPECT_LE(most[channel], 2) << "channel " << channel;
    }
}

// A scene whose every region differs, so that a turn or mirror shows.
uint16_t Gradient(int32_t x, int32_t y) {
    return uint16_t(4000 + x * 1500 + y * 700 + ((x / 8 + y / 8) % 2) * 9000);
}

TEST(RawCodec, CameraFileDevelopsAsDcrawEmuAndKeepsItsMetadata) {
    ASSERT_TRUE(fs::exists(kCameraFile)) << "install rawtran-doc";
    TempDir dir;
    fs::create_directory(dir.File("src"));
    fs::copy_file(kCameraFile, dir.File("src/IMG_5952.CR2"));

    const std::string said =
        Imgconv("--all-formats -t png " + dir.File("src") + " " + dir.File("png"));
    ASSERT_TRUE(fs::exists(dir.File("png/IMG_5952.png"))) << said;
    ExpectClose(PngRgb(dir.File("png/IMG_5952.png")),
                DcrawEmu(dir.File("src/IMG_5952.CR2"), dir.File("reference.ppm"), ""));

    // The date taken names the result and, with the camera, lands in its
    // EXIF block as ImageMagick reads it.
    const std::string named = Imgconv("--all-formats -P -t jpeg --name='{date}-{name}' " +
                                      dir.File("src") + " " + dir.File("jpeg"));
    const std::string result = dir.File("jpeg/2009-07-21-IMG_5952.jpg");
    ASSERT_TRUE(fs::exists(result)) << named;
    EXPECT_EQ(Shell("identify -format '%[EXIF:Make]|%[EXIF:Model]|%[EXIF:DateTimeOriginal]|"
                    "%[EXIF:ExposureTime]|%[EXIF:PhotographicSensitivity]' " +
                    result),
              "Canon|EOS 30D|2009:07:21 13:03:20|1/400|640");
}

// A fit to half the sensor or less is developed at half size, as dcraw_emu
// -h develops it; one pixel more and the whole sensor is.
TEST(RawCodec, HalfTheSensorOrLessDevelopsAtHalfSize) {
    ASSERT_TRUE(fs::exists(kCameraFile)) << "install rawtran-doc";
    TempDir dir;
    const Picture half = DcrawEmu(kCameraFile, dir.File("half.ppm"), "-h -t 0");
    for (const int32_t more : {0, 1}) {
        SCOPED_TRACE(more);
        LoadOptions options;
        options.pickSize = [more](int32_t width, int32_t height, uint16_t) {
            return DecodeSize{width / 2 + more, height / 2, 0, 0};
        };
        CRasterImage image;
        ASSERT_TRUE(image.Load(kCameraFile, FORMAT_RAW, options)) << image.m_info.errorText;
        if (more == 0) {
            ExpectClose({image.m_header.biWidth, image.m_header.biHeight,
                         testing_support::RgbTopDown(image)},
                        half);
        } else {
            EXPECT_EQ(image.m_header.biWidth, 3522);
            EXPECT_EQ(image.m_header.biHeight, 2348);
        }
    }
}

// LibRaw's threads and imgconv's workers change no byte of the results, at
// half size or whole.
TEST(RawCodec, ResultsTheSameForAnyNumberOfWorkers) {
    ASSERT_TRUE(fs::exists(kCameraFile)) << "install rawtran-doc";
    TempDir dir;
    fs::create_directory(dir.File("src"));
    fs::copy_file(kCameraFile, dir.File("src/camera.cr2"));
    for (const uint16_t orientation : {1, 6}) {
        DngFixture fixture;
        fixture.orientation = orientation;
        fixture.sample = Gradient;
        WriteBytes(dir.File("src/made" + std::to_string(orientation) + ".dng"), DngBytes(fixture));
    }
    for (const char* fit : {"--filter=smooth -s 800x800", "-s 1800x1800"}) {
        SCOPED_TRACE(fit);
        std::vector<std::vector<uint8_t>> results;
        for (const char* workers : {"1", "2"}) {
            const std::string out = dir.File(std::string("out") + workers);
            fs::remove_all(out);
            const std::string said = Imgconv(std::string("--all-formats -P -t png -j ") + workers +
                                             " " + fit + " " + dir.File("src") + " " + out);
            std::vector<uint8_t> all;
            for (const char* name : {"camera.png", "made1.png", "made6.png"}) {
                ASSERT_TRUE(fs::exists(out + "/" + name)) << said;
                const std::vector<uint8_t> bytes = ReadBytes(out + "/" + name);
                all.insert(all.end(), bytes.begin(), bytes.end());
            }
            results.push_back(all);
        }
        EXPECT_TRUE(results[0] == results[1]);
    }
}

TEST(RawCodec, PassedOverWithoutAllFormats) {
    TempDir dir;
    fs::create_directory(dir.File("src"));
    WriteBytes(dir.File("src/shot.cr2"), DngBytes({}));
    WriteBytes(dir.File("src/shot.dng"), DngBytes({}));
    const std::string said = Imgconv("-t png " + dir.File("src") + " " + dir.File("out"));
    EXPECT_FALSE(fs::exists(dir.File("out/shot.png"))) << said;
    EXPECT_NE(said.find("--all-formats reads 2 of them: cr2 1, dng 1"), std::string::npos) << said;
}

// Each orientation, at odd sizes too: the default keeps the pixels as
// stored (dcraw_emu -t 0), --auto-orient turns them as dcraw_emu does, and
// the kept block says what is left to turn.
TEST(RawCodec, MadeDngsDevelopAndTurnAsDcrawEmu) {
    struct Case {
        uint16_t orientation;
        int32_t width;
        int32_t height;
    };
    for (const Case c : {Case{1, 32, 24}, Case{6, 33, 23}, Case{8, 32, 25}, Case{3, 35, 27}}) {
        SCOPED_TRACE(testing::Message()
                     << "orientation " << c.orientation << ", " << c.width << "x" << c.height);
        TempDir dir;
        fs::create_directory(dir.File("src"));
        DngFixture fixture;
        fixture.width = c.width;
        fixture.height = c.height;
        fixture.orientation = c.orientation;
        fixture.sample = Gradient;
        const std::string source = dir.File("src/made.dng");
        WriteBytes(source, DngBytes(fixture));

        const std::string stored =
            Imgconv("--all-formats -t png " + dir.File("src") + " " + dir.File("stored"));
        ASSERT_TRUE(fs::exists(dir.File("stored/made.png"))) << stored;
        ExpectClose(PngRgb(dir.File("stored/made.png")),
                    DcrawEmu(source, dir.File("stored.ppm"), "-t 0"));

        const std::string upright = Imgconv("--all-formats --auto-orient -t png " +
                                            dir.File("src") + " " + dir.File("upright"));
        ASSERT_TRUE(fs::exists(dir.File("upright/made.png"))) << upright;
        ExpectClose(PngRgb(dir.File("upright/made.png")),
                    DcrawEmu(source, dir.File("upright.ppm"), ""));

        const std::string kept = Imgconv("--all-formats --keep-metadata -t jpeg " +
                                         dir.File("src") + " " + dir.File("kept"));
        EXPECT_EQ(Shell("identify -format '%[EXIF:Orientation]|%[EXIF:Model]' " +
                        dir.File("kept/made.jpg")),
                  std::to_string(c.orientation) + "|Test Back")
            << kept;
    }
}

// The file's position is kept as ImageMagick reads it, and dropped with
// --strip-gps while the rest stays.
TEST(RawCodec, PositionKeptOrStripped) {
    TempDir dir;
    fs::create_directory(dir.File("src"));
    DngFixture fixture;
    fixture.gps = true;
    WriteBytes(dir.File("src/placed.dng"), DngBytes(fixture));
    const std::string format =
        "identify -quiet -format '%[EXIF:GPSLatitudeRef] "
        "%[EXIF:GPSLatitude]|%[EXIF:GPSLongitudeRef] "
        "%[EXIF:GPSLongitude]|%[EXIF:GPSAltitude]|%[EXIF:Model]' ";
    const std::string kept = Imgconv("--all-formats --keep-metadata -t jpeg " + dir.File("src") +
                                     " " + dir.File("kept"));
    EXPECT_EQ(Shell(format + dir.File("kept/placed.jpg")),
              "N 480000/10000, 510000/10000, 300000/10000|"
              "E 20000/10000, 170000/10000, 400000/10000|3500/100|Test Back")
        << kept;
    const std::string stripped = Imgconv("--all-formats --keep-metadata --strip-gps -t jpeg " +
                                         dir.File("src") + " " + dir.File("stripped"));
    EXPECT_EQ(Shell(format + dir.File("stripped/placed.jpg")), " | ||Test Back") << stripped;
}

// What a damaged or hostile file is refused with, read through the format
// table as a run reads it; the claims are refused before LibRaw reads them.
TEST(RawCodec, DamagedFilesFailWithTheirReason) {
    DngFixture plain;
    plain.sample = Gradient;
    std::vector<uint8_t> cut = DngBytes(plain);
    cut.resize(cut.size() - 200);
    DngFixture huge;
    huge.claimedWidth = 60000;
    huge.claimedHeight = 60000;
    // 137 megapixels: within the pixel limit, but LibRaw's working picture
    // alone is above the memory limit.
    DngFixture heavy;
    heavy.claimedWidth = 12000;
    heavy.claimedHeight = 12000;
    DngFixture narrow;  // below the size LibRaw takes for a picture
    narrow.width = 8;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {}, "RAW file is empty"},
        {"cut", cut, "RAW file is cut short"},
        {"not raw", std::vector<uint8_t>(4096, 0x5a),
         "RAW file not read: unsupported file format or not RAW file"},
        {"narrow", DngBytes(narrow), "RAW file not read: unsupported file format or not RAW file"},
        {"huge", DngBytes(huge), "image is 60000\u00d760000, above the 256-megapixel limit"},
        {"heavy", DngBytes(heavy), "MB, above the 1024 MB limit"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("file.dng");
        WriteBytes(path, c.bytes);
        CRasterImage image;
        EXPECT_FALSE(image.Load(path.c_str(), FORMAT_RAW));
        // The end of the reason: a memory figure depends on the estimate.
        EXPECT_TRUE(std::string_view(image.m_info.errorText).ends_with(c.reason))
            << image.m_info.errorText;
        EXPECT_FALSE(image.IsValid());
    }
}

}  // namespace
