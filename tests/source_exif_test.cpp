// The EXIF block of a photo through every format that holds one: a JPEG
// with the date it was taken, its camera, orientation 6 and a GPS position,
// carried into HEIC, AVIF and JPEG XL by the libraries' own encoders (which
// copy the block) and into TIFF directories by Pillow; TIFFs of both byte
// orders and BigTIFFs written by libtiff. Each reader gives the engine the
// block, so the name's {date}, a kept block, --strip-gps and the orientation
// come out as for the JPEG. What libjpeg, libtiff and the encoders hold is
// the reference.
#include <gtest/gtest.h>

#include <libexif/exif-data.h>
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codecs/library_pixels.h"
#include "codecs/tiff_exif.h"
#include "convert/prepare_job.h"
#include "image/metadata.h"
#include "tests/support/convert_support.h"
#include "tests/support/test_support.h"

using namespace testing_support;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr char kTaken[] = "2024:08:01 12:34:56";
constexpr char kChanged[] = "2025:01:15 09:00:00";  // DateTime, which {date} is not
constexpr char kModel[] = "Phone Test 7";

// The 37 × 23 photo as a JPEG and a TIFF, made by Pillow.
constexpr char kMakePhoto[] = R"(
import sys
from PIL import Image, TiffImagePlugin
out = sys.argv[1]
rgb = Image.new('RGB', (37, 23))
for y in range(23):
    for x in range(37):
        rgb.putpixel((x, y), (x * 7 % 256, y * 11 % 256, (x * y) % 256))
exif = Image.Exif()
exif[0x010F] = 'TestMaker'
exif[0x0110] = sys.argv[2]
exif[0x0112] = 6
exif[0x0132] = sys.argv[3]
exif[0x8769] = {0x9003: sys.argv[4]}
exif[0x8825] = {1: 'N', 2: (48.0, 51.0, 30.0)}
rgb.save(out + '/jpg.jpg', quality=95, exif=exif.tobytes())
tags = TiffImagePlugin.ImageFileDirectory_v2()
for tag in (0x010F, 0x0110, 0x0112, 0x0132, 0x8769, 0x8825):
    tags[tag] = exif[tag]
rgb.save(out + '/tif.tif', tiffinfo=tags)
)";

bool RunTool(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What a block says, read by libexif.
struct ExifSummary {
    std::string taken;
    std::string model;
    uint16_t orientation = 0;  // 0: none
    unsigned gpsEntries = 0;
    double exposure = 0;  // ExposureTime, 0 for none
};

ExifSummary Summarize(const Bytes& block) {
    ExifSummary summary;
    ExifData* exif = exif_data_new();
    if (exif == nullptr) {
        return summary;
    }
    // As it stands, without the entries libexif would add.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif, block.data(), unsigned(block.size()));
    const auto text = [&](ExifIfd ifd, ExifTag tag) {
        const ExifEntry* entry = exif_content_get_entry(exif->ifd[ifd], tag);
        if (entry == nullptr || entry->format != EXIF_FORMAT_ASCII || entry->data == nullptr) {
            return std::string();
        }
        const auto* chars = reinterpret_cast<const char*>(entry->data);
        return std::string(chars, strnlen(chars, entry->size));
    };
    const ExifByteOrder order = exif_data_get_byte_order(exif);
    summary.taken = text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    summary.model = text(EXIF_IFD_0, EXIF_TAG_MODEL);
    if (const ExifEntry* entry =
            exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        summary.orientation = exif_get_short(entry->data, order);
    }
    summary.gpsEntries = exif->ifd[EXIF_IFD_GPS]->count;
    if (const ExifEntry* entry =
            exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_EXPOSURE_TIME)) {
        const ExifRational value = exif_get_rational(entry->data, order);
        summary.exposure = value.denominator == 0 ? 0 : double(value.numerator) / value.denominator;
    }
    exif_data_unref(exif);
    return summary;
}

// A JPEG's first APP1 payload, found by walking its segments.
Bytes JpegApp1(const Bytes& jpeg) {
    for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;) {
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xE1 && at + 2 + length <= jpeg.size()) {
            return Bytes(jpeg.begin() + long(at) + 4, jpeg.begin() + long(at + 2 + length));
        }
        at += 2 + length;
    }
    return {};
}

// The width a viewer shows: turned for orientations 5 to 8.
int32_t ShownWidth(const CRasterImage& image, uint16_t orientation) {
    return orientation >= 5 && orientation <= 8 ? image.m_header.biHeight : image.m_header.biWidth;
}

struct SourceCase {
    const char* file;
    ImageFormat format;
    // heif-enc stores the pixels unturned and writes no irot, so libheif
    // shows the photo 37 wide; every other file shows it upright, 23 wide.
    int32_t shownWidth;
    // The encoder copied the JPEG's block whole.
    bool jpegsBlock;
};

void PrintTo(const SourceCase& c, std::ostream* out) {
    *out << c.file;
}

const SourceCase kSources[] = {
    {"jpg.jpg", FORMAT_JPG, 23, true},    {"heic.heic", FORMAT_HEIF, 37, true},
    {"avif.avif", FORMAT_AVIF, 23, true}, {"jxl.jxl", FORMAT_JXL, 23, true},
    {"tif.tif", FORMAT_TIF, 23, false},
};

// The photo in every format, made once.
class PhotoSources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        photos = std::make_unique<TempDir>();
        const std::string script = photos->File("make_photo.py");
        WriteBytes(script, Bytes(kMakePhoto, kMakePhoto + sizeof kMakePhoto - 1));
        const std::string in = photos->File("in");
        std::filesystem::create_directories(in);
        ASSERT_TRUE(RunTool("/usr/bin/python3 '" + script + "' '" + in + "' '" + kModel + "' '" +
                            kChanged + "' '" + kTaken + "'"));
        const std::string jpeg = "'" + in + "/jpg.jpg'";
        ASSERT_TRUE(RunTool("heif-enc -q 90 -o '" + in + "/heic.heic' " + jpeg));
        ASSERT_TRUE(RunTool("avifenc --min 5 --max 10 " + jpeg + " '" + in + "/avif.avif'"));
        ASSERT_TRUE(RunTool("cjxl " + jpeg + " '" + in + "/jxl.jxl'"));
    }
    static void TearDownTestSuite() { photos.reset(); }

    static std::string Source(const char* file) { return photos->File("in") + "/" + file; }

    static inline std::unique_ptr<TempDir> photos;
};

class SourceExif : public PhotoSources, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceExif, EveryReaderGivesTheBlock) {
    const SourceCase& c = GetParam();
    CRasterImage image;
    ASSERT_TRUE(image.Load(Source(c.file).c_str(), c.format)) << image.m_info.errorText;
    const ExifSummary summary = Summarize(image.m_exif);
    EXPECT_EQ(summary.taken, kTaken);
    EXPECT_EQ(summary.model, kModel);
    EXPECT_GT(summary.gpsEntries, 0u);
    EXPECT_EQ(ExifDateTaken(image.m_exif.data(), image.m_exif.size()), "2024-08-01");
    // The block's orientation is applied only where the format leaves it to
    // the reader; a HEIF reader applies the container's alone.
    EXPECT_EQ(ShownWidth(image, image.m_orientation), c.shownWidth);
    if (c.jpegsBlock) {
        EXPECT_EQ(image.m_exif, JpegApp1(ReadBytes(Source("jpg.jpg"))));
    }

    // A dry run reads the block alone.
    LoadOptions options;
    options.metadataOnly = true;
    options.wantOrientation = false;
    CRasterImage metadata;
    ASSERT_TRUE(metadata.Load(Source(c.file).c_str(), c.format, options));
    EXPECT_FALSE(metadata.IsValid());
    EXPECT_EQ(metadata.m_exif, image.m_exif);
}

INSTANTIATE_TEST_SUITE_P(Formats, SourceExif, ::testing::ValuesIn(kSources));

// Whole runs over every source, as `imgconv -P --name={date}-{name}` and
// `--keep-metadata --strip-gps` make them.
using SourceExifRun = PhotoSources;

TEST_F(SourceExifRun, RunsNameKeepStripAndTurnEverySourceAlike) {
    ConvertSettings settings = TypeSettings("jpg");
    settings.extras.allFormats = true;
    settings.extras.namePattern = "{date}-{name}";
    settings.extras.keepMetadata = true;
    for (const bool photo : {true, false}) {
        settings.extras.autoOrient = photo;
        settings.extras.stripGps = !photo;
        TempDir results;
        RecordingHost host;
        ScopedHost scoped(&host);
        RunOnce(photos->File("in"), results.File("out"), settings);
        EXPECT_EQ(host.succeeded, int32_t(std::size(kSources)));
        for (const SourceCase& c : kSources) {
            const std::string stem(c.file, std::strchr(c.file, '.'));
            const std::string path = results.File("out") + "/2024-08-01-" + stem + ".jpg";
            CRasterImage result;
            ASSERT_TRUE(result.Load(path.c_str(), FORMAT_JPG)) << path;
            const ExifSummary summary = Summarize(JpegApp1(ReadBytes(path)));
            EXPECT_EQ(summary.taken, kTaken) << path;
            EXPECT_EQ(summary.model, kModel) << path;
            EXPECT_EQ(summary.gpsEntries > 0, !settings.extras.stripGps) << path;
            // Turned upright, the block says 1; kept as stored, it says how
            // to show the pixels.
            if (photo) {
                EXPECT_EQ(summary.orientation, 1) << path;
            }
            EXPECT_EQ(ShownWidth(result, summary.orientation), c.shownWidth) << path;
        }
    }

    // The dry run names by the same date, read without the pixels.
    for (const SourceCase& c : kSources) {
        ConvertJob job;
        job.settings = &settings;
        job.sourceFile = Source(c.file);
        job.format = c.format;
        RunOptions run;
        run.dryRun = true;
        EXPECT_EQ(PrepareJobInMemory(job, run).takenDate, "2024-08-01") << c.file;
    }
}

// TIFFs of both byte orders, classic and BigTIFF, with EXIF and GPS
// directories written by libtiff, which reads them back as the reference.
class TiffExifTest : public ::testing::TestWithParam<const char*> {};

void WriteTiffWithExif(const std::string& path, const char* mode) {
    TIFF* tif = TIFFOpen(path.c_str(), mode);
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The BigTIFFs compressed: the reader maps those files.
    if (std::strchr(mode, '8') != nullptr) {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    }
    TIFFSetField(tif, TIFFTAG_MODEL, kModel);
    TIFFSetField(tif, TIFFTAG_DATETIME, kChanged);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
    // Placeholders, set once the sub-directories are written.
    TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t{0});
    TIFFSetField(tif, TIFFTAG_GPSIFD, uint64_t{0});
    uint8_t row[12] = {};
    TIFFWriteScanline(tif, row, 0, 0);
    TIFFWriteScanline(tif, row, 1, 0);
    ASSERT_TRUE(TIFFWriteDirectory(tif));
    ASSERT_EQ(TIFFCreateEXIFDirectory(tif), 0);
    TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, kTaken);
    TIFFSetField(tif, EXIFTAG_EXPOSURETIME, 1.0 / 64);
    uint64_t exifOffset = 0;
    ASSERT_TRUE(TIFFWriteCustomDirectory(tif, &exifOffset));
    TIFFFreeDirectory(tif);
    ASSERT_EQ(TIFFCreateGPSDirectory(tif), 0);
    TIFFSetField(tif, GPSTAG_LATITUDEREF, "N");
    uint64_t gpsOffset = 0;
    ASSERT_TRUE(TIFFWriteCustomDirectory(tif, &gpsOffset));
    ASSERT_TRUE(TIFFSetDirectory(tif, 0));
    TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
    TIFFSetField(tif, TIFFTAG_GPSIFD, gpsOffset);
    ASSERT_TRUE(TIFFRewriteDirectory(tif));
    TIFFClose(tif);
}

struct LibtiffReading {
    std::string taken;
    double exposure = 0;
};

LibtiffReading ReadWithLibtiff(const std::string& path) {
    LibtiffReading reading;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    toff_t offset = 0;
    if (tif != nullptr && TIFFGetField(tif, TIFFTAG_EXIFIFD, &offset) &&
        TIFFReadEXIFDirectory(tif, offset)) {
        const char* taken = nullptr;
        if (TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &taken) && taken != nullptr) {
            reading.taken = taken;
        }
        // As a float or a double, as the library's field says.
        const TIFFField* field = TIFFFieldWithTag(tif, EXIFTAG_EXPOSURETIME);
        float single = 0;
        double twice = 0;
        if (field != nullptr && TIFFFieldSetGetSize(field) == sizeof single &&
            TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &single)) {
            reading.exposure = single;
        } else if (field != nullptr && TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &twice)) {
            reading.exposure = twice;
        }
    }
    if (tif != nullptr) {
        TIFFClose(tif);
    }
    return reading;
}

TEST_P(TiffExifTest, PagesDirectoriesBecomeTheBlock) {
    TempDir dir;
    const std::string path = dir.File("p.tif");
    WriteTiffWithExif(path, GetParam());
    CRasterImage image;
    ASSERT_TRUE(image.Load(path.c_str(), FORMAT_TIF)) << image.m_info.errorText;
    const ExifSummary summary = Summarize(image.m_exif);
    const LibtiffReading reference = ReadWithLibtiff(path);
    ASSERT_EQ(reference.taken, kTaken);
    EXPECT_EQ(summary.taken, reference.taken);
    EXPECT_NEAR(summary.exposure, reference.exposure, 1e-9);
    EXPECT_EQ(summary.model, kModel);
    EXPECT_EQ(summary.orientation, 6);
    EXPECT_EQ(summary.gpsEntries, 1u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TiffExifTest, ::testing::Values("w", "wb", "w8", "w8b"));

// A classic little-endian file of a page directory with Model and the EXIF
// pointer, and an EXIF directory with DateTimeOriginal, for damaging.
struct CraftedTiff {
    Bytes bytes;
    size_t pageCount = 0;     // where the page directory's entry count lies
    size_t exifPointer = 0;   // where the EXIF pointer's value lies
    size_t takenPointer = 0;  // where DateTimeOriginal's value offset lies
};

CraftedTiff Craft() {
    CraftedTiff file;
    Bytes& b = file.bytes;
    const auto put16 = [&](uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    const auto put32 = [&](uint32_t v) {
        b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    b = {'I', 'I', 42, 0};
    put32(8);
    file.pageCount = b.size();
    put16(2);
    put16(272), put16(2), put32(sizeof kModel), put32(8 + 2 + 24 + 4);
    put16(34665), put16(4), put32(1);
    file.exifPointer = b.size();
    put32(8 + 2 + 24 + 4 + sizeof kModel + 1);
    put32(0);
    b.insert(b.end(), kModel, kModel + sizeof kModel);
    b.push_back(0);  // even
    put16(1);
    put16(36867), put16(2), put32(sizeof kTaken);
    file.takenPointer = b.size();
    put32(uint32_t(b.size() + 4 + 4));
    put32(0);
    b.insert(b.end(), kTaken, kTaken + sizeof kTaken);
    return file;
}

Bytes ReadCrafted(const Bytes& bytes) {
    const TiffByteReader read = [&](uint64_t offset, size_t size, uint8_t* out) {
        if (offset > bytes.size() || size > bytes.size() - offset) {
            return false;
        }
        std::memcpy(out, bytes.data() + offset, size);
        return true;
    };
    return ReadTiffPageExif(read, 8);
}

TEST(TiffExif, DamagedDirectoriesLoseWhatTheyHold) {
    const CraftedTiff whole = Craft();
    const ExifSummary summary = Summarize(ReadCrafted(whole.bytes));
    EXPECT_EQ(summary.model, kModel);
    EXPECT_EQ(summary.taken, kTaken);

    // An EXIF directory past the end, or a value of it, leaves the page's tags.
    for (const size_t field : {whole.exifPointer, whole.takenPointer}) {
        Bytes damaged = whole.bytes;
        damaged[field + 3] = 0x7F;
        const ExifSummary left = Summarize(ReadCrafted(damaged));
        EXPECT_EQ(left.model, kModel);
        EXPECT_EQ(left.taken, "");
    }
    // The EXIF pointer leads back to the page: its tags are read again,
    // not followed.
    Bytes loop = whole.bytes;
    loop[whole.exifPointer] = 8;
    loop[whole.exifPointer + 1] = 0;
    EXPECT_EQ(Summarize(ReadCrafted(loop)).model, kModel);
    // More entries than a directory may hold: no block.
    Bytes crowded = whole.bytes;
    crowded[whole.pageCount] = 0xFF;
    crowded[whole.pageCount + 1] = 0xFF;
    crowded.resize(crowded.size() + 0xFFFF * 12);
    EXPECT_TRUE(ReadCrafted(crowded).empty());
}

// What an Exif item of HEIF or a JPEG XL Exif box keeps: the block behind
// its 4-byte offset, with or without "Exif\0\0" there, and nothing from an
// item that points outside itself, at no TIFF header, or is too large.
TEST(ExifItem, OnlyABlockTheOffsetPointsAtIsKept) {
    const Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    Bytes block = {'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), tiff.begin(), tiff.end());
    const auto item = [](uint8_t offset, const Bytes& padding, const Bytes& rest) {
        Bytes bytes = {0, 0, 0, offset};
        bytes.insert(bytes.end(), padding.begin(), padding.end());
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    const struct {
        Bytes item;
        bool kept;
    } cases[] = {
        {item(0, {}, tiff), true},
        {item(6, {'E', 'x', 'i', 'f', 0, 0}, tiff), true},  // the offset past the prefix
        {item(0, {}, block), true},                         // the prefix behind offset 0
        {item(3, {1, 2, 3}, tiff), true},
        {item(200, {}, tiff), false},
        {item(2, {}, tiff), false},  // no header where it points
    };
    for (const auto& c : cases) {
        CRasterImage image;
        image.m_orientation = 3;
        KeepExifItem(image, c.item.data(), c.item.size());
        EXPECT_EQ(image.m_exif, c.kept ? block : Bytes{}) << c.item.size();
        EXPECT_EQ(image.m_orientation, 3);
    }
    // One APP1 segment's worth of block fits; a byte more does not.
    Bytes largest = tiff;
    largest.resize(kMaxExifBytes - 6);
    CRasterImage image;
    KeepExifItem(image, item(0, {}, largest).data(), largest.size() + 4);
    EXPECT_EQ(image.m_exif.size(), kMaxExifBytes);
    largest.push_back(0);
    KeepExifItem(image, item(0, {}, largest).data(), largest.size() + 4);
    EXPECT_TRUE(image.m_exif.empty());
}

}  // namespace
