// Orientation and metadata through whole conversions: EXIF and TIFF
// orientation turned upright, ICC profiles and EXIF blocks kept or dropped,
// hostile blocks survived.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include "image/dib_surface.h"
#include "image/orientation.h"
#include "tests/support/convert_support.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_fixture.h"

using namespace testing_support;
using Bytes = std::vector<uint8_t>;

namespace {

// The stored 3×2 picture, labelled row by row from the top left: "abc" over
// "def". Colours far apart, so that a misplaced pixel shows even after JPEG.
const char kLabels[] = "abcdef";
// Stored in R, G, B order, and the index is the label's position in kLabels: 'e' is index 4, so it
// is {10, 250, 250}.
const uint8_t kColours[6][3] = {{250, 10, 10},  {10, 250, 10},  {10, 10, 250},
                                {250, 250, 10}, {10, 250, 250}, {250, 10, 250}};

// Fills a 24-bit image by repeating the labelled picture: columns cycle every three pixels and
// rows alternate between "abc" and "def". In a 40×20 image, pixel x=4, y=3 takes index (9 + 1) % 6
// = 4, label 'e'. The returned pointer is the argument itself, so a call can be dereferenced
// inside another call.
CRasterImage* MakeLabelledImage(CRasterImage& image, int32_t width = 3, int32_t height = 2) {
    image.Create(width, height, 24);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* rgb = kColours[(y * 3 + x % 3) % 6];
            // Rows are stored bottom-up: picture row 0 is the last row in memory. The row offset
            // is widened to 64 bits before the multiplication.
            uint8_t* p =
                image.m_info.pBits + int64_t{height - 1 - y} * image.m_info.rowBytes + x * 3;
            // Pixels are kept as B, G, R in memory, the reverse of kColours.
            p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0];
        }
    }
    return &image;
}

// Saves to a scratch path and hands back the file's bytes. Quality 100 keeps the label colours
// close to their originals in a JPEG, and the setting stays in the image for later saves. A failed
// save is recorded with EXPECT, so the function goes on to read the path.
Bytes Encode(CRasterImage& image, ImageFormat format, const std::string& path) {
    image.m_info.jpegQuality = 100;
    EXPECT_TRUE(image.Save(path.c_str(), format)) << image.m_info.errorText;
    return ReadBytes(path);
}

// A JPEG segment put right after SOI and APP0.
Bytes InsertSegment(Bytes jpeg, uint8_t marker, const Bytes& payload) {
    // The input must begin with SOI and then APP0. Bytes 4 and 5 hold APP0's big-endian length,
    // which counts itself but not the marker, so the segment ends at 2 + 2 + length. With a length
    // of 16 the insertion point is byte 20.
    const size_t at = 4 + (size_t(jpeg[4]) << 8 | jpeg[5]);
    // The JPEG length field counts its own two bytes, so a payload may hold at most 65533 bytes
    // before the field overflows.
    const size_t length = payload.size() + 2;
    Bytes segment = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    jpeg.insert(jpeg.begin() + long(at), segment.begin(), segment.end());
    return jpeg;
}

// A PNG chunk put right after IHDR.
Bytes InsertChunk(Bytes png, const char* type, const Bytes& data) {
    // A PNG length field is big-endian and counts the data alone, without the type or the CRC.
    Bytes chunk = {uint8_t(data.size() >> 24), uint8_t(data.size() >> 16),
                   uint8_t(data.size() >> 8), uint8_t(data.size())};
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers type and data but not the length, hence the four skipped bytes. Computing it
    // here means that even deliberately broken data arrives in a chunk that is itself intact.
    const uLong crc = crc32(0, chunk.data() + 4, uInt(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.push_back(uint8_t(crc >> shift));
    }
    // Byte 33 is the end of IHDR: 8 bytes of signature plus 4 length, 4 type, 13 data and 4 CRC.
    // An iCCP chunk has to come before the palette and the image data, which this position
    // ensures.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

// Lists chunk types in file order by hopping from one length field to the next. CRCs are not
// checked.
std::vector<std::string> PngChunkTypes(const Bytes& png) {
    std::vector<std::string> types;
    // Starts past the 8-byte signature and goes on while a whole length and type can still be
    // read.
    for (size_t at = 8; at + 8 <= png.size();) {
        const size_t length =
            size_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        // The 12 covers the length, type and CRC fields around the data.
        at += 12 + length;
    }
    return types;
}

// Lists the segment markers between SOI and the first scan, in file order, so a test can check
// which APPn and frame markers were written.
std::vector<uint8_t> JpegMarkers(const Bytes& jpeg) {
    std::vector<uint8_t> markers;
    // The walk stops at SOS (0xDA), because the entropy-coded data after it has no length to hop
    // over. SOS itself is not listed. A segment advances by 2 for its marker plus its length,
    // which includes the length field.
    for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;
         at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3])) {
        markers.push_back(jpeg[at + 1]);
    }
    return markers;
}

// A structurally valid RGB display profile of `size` bytes (a multiple of 4)
// with a patterned body, as libpng and libjpeg accept it.
Bytes MakeIccProfile(size_t size) {
    // The size must be at least 132: a 128-byte header and a 4-byte tag count. That count stays
    // zero, so the patterned bytes from 132 on are not described by a tag table.
    Bytes profile(size);
    for (size_t i = 132; i < size; ++i) {
        profile[i] = uint8_t(i * 7 + 3);
    }
    // Profile numbers are big-endian, so the top byte goes first.
    const auto put = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            profile[at + k] = uint8_t(v >> (24 - 8 * k));
        }
    };
    // The header states the profile's own length, and libpng compares it with the real one. A test
    // below breaks this field to get a profile that is complete but refused.
    put(0, uint32_t(size));
    put(8, 0x02100000);
    // Three four-byte signatures in a row: a display device, RGB data and XYZ as the connection
    // space. The trailing spaces pad the last two to four bytes.
    std::memcpy(&profile[12], "mntrRGB XYZ ", 12);
    std::memcpy(&profile[36], "acsp", 4);
    put(68, 0x0000F6D6);
    put(72, 0x00010000);
    put(76, 0x0000D32D);
    return profile;
}

// The profile as APP2 segments of at most 65519 bytes each.
Bytes WithIcc(Bytes jpeg, const Bytes& profile) {
    // A segment's length field reaches 65535. Taking off its own 2 bytes, the 12-byte identifier
    // and the 2 numbering bytes leaves 65519.
    const size_t chunk = 65519;
    // Rounds up: 70000 bytes give 135518 / 65519 = 2 segments, the second holding the remaining
    // 4481 bytes.
    const size_t count = (profile.size() + chunk - 1) / chunk;
    // Runs from the last piece to the first because InsertSegment puts its segment directly after
    // APP0, ahead of those inserted before. The pieces therefore end up in ascending order, and
    // also in front of an APP1 that was already there.
    for (size_t i = count; i-- > 0;) {
        Bytes payload = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
        // Pieces are numbered from 1, followed by their total. Both are single bytes, which limits
        // a profile to 255 segments.
        payload.push_back(uint8_t(i + 1));
        payload.push_back(uint8_t(count));
        const size_t end = std::min(profile.size(), (i + 1) * chunk);
        payload.insert(payload.end(), profile.begin() + long(i * chunk),
                       profile.begin() + long(end));
        jpeg = InsertSegment(jpeg, JPEG_APP0 + 2, payload);
    }
    return jpeg;
}

// Builds the data of an iCCP chunk: the profile name "test" with its terminating zero, the
// compression method 0 (deflate), then the zlib stream.
Bytes IccpChunkData(const Bytes& profile) {
    Bytes data = {'t', 'e', 's', 't', 0, 0};
    // The size starts as the worst case for the buffer, and compress then sets it to the length
    // really written. Just that part is copied below, so no unused buffer bytes follow the stream.
    uLongf size = compressBound(uLong(profile.size()));
    Bytes compressed(size);
    EXPECT_EQ(compress(compressed.data(), &size, profile.data(), uLong(profile.size())), Z_OK);
    data.insert(data.end(), compressed.begin(), compressed.begin() + long(size));
    return data;
}

// What a JPEG result carries: its first APP1 payload and its ICC profile.
struct JpegMetadata {
    // The payload as stored, identifier included. It is empty when there is no APP1.
    Bytes exif;
    Bytes icc;
};

// Parses the header alone, without decoding pixels. The standard libjpeg error handler is
// installed, so a fatal error in the file ends the test process instead of being returned.
JpegMetadata ReadJpegMetadata(const Bytes& jpeg) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    // libjpeg skips APP1 and APP2 unless asked to save them, and the request must come before the
    // header is read. The limit 0xFFFF is enough for a segment of full length.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    JpegMetadata metadata;
    // The saved markers are linked in file order, so the emptiness check keeps the first APP1 that
    // has data.
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && metadata.exif.empty()) {
            metadata.exif.assign(m->data, m->data + m->data_length);
        }
    }
    JOCTET* icc = nullptr;
    unsigned length = 0;
    // Puts the numbered APP2 pieces together from the saved markers. It returns false both when
    // there is no profile and when the numbering does not add up, so either case leaves icc empty.
    if (jpeg_read_icc_profile(&cinfo, &icc, &length)) {
        metadata.icc.assign(icc, icc + length);
        // The joined profile was allocated with malloc by libjpeg and belongs to the caller.
        free(icc);
    }
    // Releases the saved markers too, so their data has to be copied out before this point.
    jpeg_destroy_decompress(&cinfo);
    return metadata;
}

// Returns the profile as libpng unpacks it, or an empty vector if libpng reports none. This covers
// a missing chunk as well as one it dropped as damaged.
Bytes ReadPngProfile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // Reads the chunks ahead of the first IDAT, which is where iCCP stands.
    png_read_info(png, info);
    png_charp name = nullptr;
    int method = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    Bytes result;
    if (png_get_iCCP(png, info, &name, &method, &profile, &length) != 0) {
        // Copied because the profile memory belongs to the info struct, which is destroyed next.
        result.assign(profile, profile + length);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return result;
}

// EXIF blocks built with libexif: IFD0's Orientation and Make, the EXIF IFD's
// pixel dimensions, and a thumbnail with its IFD1 entry.
struct ExifFixture {
    uint16_t orientation = 1;
    // Zero leaves out both dimension entries, the height included.
    uint32_t pixelWidth = 0;
    uint32_t pixelHeight = 0;
    bool thumbnail = false;
    bool gps = false;  // a GPS IFD with a latitude reference and a version
};

// Adds one numeric entry to an IFD. The width of the stored value follows the format libexif gives
// the tag, so the same helper serves SHORT and LONG tags.
void AddNumber(ExifData* exif, ExifIfd ifd, ExifTag tag, uint32_t value) {
    ExifEntry* entry = exif_entry_new();
    // The entry must have its parent before it is initialised: libexif takes the byte order from
    // the parent's data and does nothing for an entry without one.
    exif_content_add_entry(exif->ifd[ifd], entry);
    exif_entry_initialize(entry, tag);
    const ExifByteOrder order = exif_data_get_byte_order(exif);
    if (entry->format == EXIF_FORMAT_LONG) {
        exif_set_long(entry->data, order, value);
    } else {
        exif_set_short(entry->data, order, uint16_t(value));
    }
    // The IFD holds its own reference, so this gives up the one from creation and leaves the IFD
    // as owner.
    exif_entry_unref(entry);
}

// Returns the serialised block with its leading "Exif" identifier, so it can be used directly as
// an APP1 payload.
Bytes MakeExif(const ExifFixture& fixture) {
    ExifData* exif = exif_data_new();
    // Big-endian, and set before entries are added because AddNumber writes its values in the
    // order it finds here. The hand-written hostile blocks below are little-endian.
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_MOTOROLA);
    AddNumber(exif, EXIF_IFD_0, EXIF_TAG_ORIENTATION, fixture.orientation);
    // An entry that does not depend on the pixels. Tests look for it afterwards to see that the
    // rest of a kept block survives the changes to it.
    AddNumber(exif, EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT, 2);
    if (fixture.pixelWidth != 0) {
        AddNumber(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, fixture.pixelWidth);
        AddNumber(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, fixture.pixelHeight);
    }
    if (fixture.gps) {
        ExifEntry* version = exif_entry_new();
        exif_content_add_entry(exif->ifd[EXIF_IFD_GPS], version);
        // libexif defines the GPS tags as plain numbers outside the ExifTag enum, so C++ needs the
        // cast.
        exif_entry_initialize(version, ExifTag(EXIF_TAG_GPS_VERSION_ID));
        exif_entry_unref(version);
        ExifEntry* reference = exif_entry_new();
        exif_content_add_entry(exif->ifd[EXIF_IFD_GPS], reference);
        exif_entry_initialize(reference, ExifTag(EXIF_TAG_GPS_LATITUDE_REF));
        exif_entry_unref(reference);
    }
    if (fixture.thumbnail) {
        static const uint8_t kThumb[] = {0xFF, 0xD8, 0xFF, 0xD9};
        // The thumbnail must be on the heap, because exif_data_unref frees it with the rest of the
        // block. Its four bytes are just a JPEG start and end marker, enough to give it a size
        // other than zero.
        exif->data = static_cast<unsigned char*>(malloc(sizeof kThumb));
        std::memcpy(exif->data, kThumb, sizeof kThumb);
        exif->size = sizeof kThumb;
        // Gives IFD1 an entry, so that a test can check its removal separately from that of the
        // thumbnail bytes.
        AddNumber(exif, EXIF_IFD_1, EXIF_TAG_COMPRESSION, 6);
    }
    unsigned char* saved = nullptr;
    unsigned int size = 0;
    exif_data_save_data(exif, &saved, &size);
    Bytes block(saved, saved + size);
    // The buffer was allocated by libexif for the caller. It has already been copied into the
    // vector.
    free(saved);
    exif_data_unref(exif);
    return block;
}

// Writes a 3×2 TIFF of the labelled picture (RGB, or grey levels that name
// the labels for the strip route) with an Orientation tag.
void WriteLabelledTiff(const std::string& path, bool grey, uint16_t orientation,
                       const Bytes& profile = {}) {
    TiffPage page;
    page.width = 3;
    page.height = 2;
    page.samples = grey ? 1 : 3;
    page.photometric = grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    page.orientation = orientation;
    page.iccProfile = profile;
    for (int i = 0; i < 6; ++i) {
        if (grey) {
            // Levels 20, 60, 100, 140, 180 and 220 for 'a' to 'f', far enough apart to identify a
            // pixel.
            page.data.push_back(uint8_t(40 * i + 20));
        } else {
            page.data.insert(page.data.end(), kColours[i], kColours[i] + 3);
        }
    }
    WriteTiff(path, {page});
}

// One file converted by a whole run, which must succeed.
class MetadataRun : public ::testing::Test {
protected:
    // Writes the source into the input directory and converts that directory. Files from earlier
    // calls stay there: the same name is overwritten, but a new name would make the run convert
    // two files and break the expected count of one. A test that changes names must empty the
    // directory first.
    std::string Convert(const std::string& name, const Bytes& source, ConvertSettings settings) {
        const std::string in = dir.File("in");
        std::filesystem::create_directories(in);
        WriteBytes(in + "/" + name, source);
        return ConvertFile(name, settings);
    }

    // Converts what is already in the input directory and returns the path where the result should
    // be. It leaves the source untouched, which matters when its file times are under test.
    std::string ConvertFile(const std::string& name, const ConvertSettings& settings) {
        RecordingHost host;
        // Declared after the host, so it is destroyed first and the host outlives its use.
        ScopedHost scoped(&host);
        const std::string out = dir.File("out");
        // Clearing the output means a result can't be mistaken for one from an earlier run. It
        // also makes the path from a previous call invalid, so callers read or load a result
        // before converting again.
        std::filesystem::remove_all(out);
        RunOnce(dir.File("in"), out, settings);
        EXPECT_EQ(host.succeeded, 1) << (host.errorReasons.empty() ? "" : host.errorReasons[0]);
        const std::string ext(settings.options.targetExt);
        // Keeps the name up to and including its last dot: "p.jpg" with target "bmp" gives
        // "p.bmp". The name must have an extension.
        return out + "/" + name.substr(0, name.rfind('.') + 1) + ext;
    }

    static ConvertSettings Settings(const char* ext, bool orient, bool keep) {
        ConvertSettings settings = TypeSettings(ext);
        settings.extras.autoOrient = orient;
        settings.extras.keepMetadata = keep;
        return settings;
    }

    TempDir dir;
};

// Upright pictures, top row first, by the labels of the stored picture.
struct OrientationCase {
    uint16_t orientation;
    // One string per row. Orientations 1 to 4 keep two rows of three, while 5 to 8 swap the sides
    // and give three rows of two.
    std::vector<std::string> upright;
};

// GoogleTest finds this overload through the argument's type and uses it to name the case in its
// messages.
void PrintTo(const OrientationCase& c, std::ostream* out) {
    *out << "orientation " << c.orientation;
}

// For example, orientation 6 needs a quarter turn clockwise: the stored left column, read from the
// bottom up, is 'd' then 'a' and becomes the top row "da".
const OrientationCase kOrientations[] = {
    {1, {"abc", "def"}},     {2, {"cba", "fed"}},     {3, {"fed", "cba"}},
    {4, {"def", "abc"}},     {5, {"ad", "be", "cf"}}, {6, {"da", "eb", "fc"}},
    {7, {"fc", "eb", "da"}}, {8, {"cf", "be", "ad"}},
};

// Converts the whole image for one pixel, which is affordable at the 3×2 size used here. Pixel (1,
// 1) of a 3-wide image starts at byte (3 + 1) * 3 = 12.
Bytes Rgb(const CRasterImage& image, int32_t x, int32_t y) {
    const Bytes all = RgbTopDown(image);
    const size_t at = (size_t(y) * size_t(image.m_header.biWidth) + size_t(x)) * 3;
    return Bytes(all.begin() + long(at), all.begin() + long(at) + 3);
}

// Checks an upright result against the labels, the colour of each label taken
// from `stored` (the same file decoded as stored).
void ExpectUpright(const CRasterImage& result, const CRasterImage& stored,
                   const OrientationCase& c) {
    // The sizes are asserted first, because the loops below use the result's own size to index the
    // expected rows. A failure leaves this helper but not the test that called it.
    ASSERT_EQ(result.m_header.biHeight, int32_t(c.upright.size()));
    ASSERT_EQ(result.m_header.biWidth, int32_t(c.upright[0].size()));
    for (int32_t y = 0; y < result.m_header.biHeight; ++y) {
        for (int32_t x = 0; x < result.m_header.biWidth; ++x) {
            // Turns a label back into its stored position: 'e' is index 4, so column 4 % 3 = 1 and
            // row 4 / 3 = 1.
            const auto label = int32_t(std::strchr(kLabels, c.upright[y][x]) - kLabels);
            // The reference is a decoded pixel and not the entry in kColours, so the comparison
            // can be exact in spite of JPEG loss or the conversion of grey levels.
            EXPECT_EQ(Rgb(result, x, y), Rgb(stored, label % 3, label / 3))
                << "pixel " << x << "," << y << " should be " << c.upright[y][x];
        }
    }
}

class JpegOrientationTest : public MetadataRun,
                            public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(JpegOrientationTest, ExifOrientationIsTurnedUprightBeforeSaving) {
    const OrientationCase& c = GetParam();
    CRasterImage picture;
    const Bytes plain = Encode(*MakeLabelledImage(picture), FORMAT_JPG, dir.File("plain.jpg"));
    const Bytes source =
        InsertSegment(plain, JPEG_APP0 + 1, MakeExif({.orientation = c.orientation}));

    CRasterImage stored;
    CRasterImage upright;
    // The same bytes are converted twice, first with turning off. That result supplies the colours
    // and shows that the option is needed for a turn.
    LoadBmp(Convert("p.jpg", source, Settings("bmp", false, false)), &stored);
    LoadBmp(Convert("p.jpg", source, Settings("bmp", true, false)), &upright);
    // If the picture had been turned without being asked, orientations 5 to 8 would give a width
    // of 2 and the reference would be useless.
    ASSERT_EQ(stored.m_header.biWidth, 3);
    ExpectUpright(upright, stored, c);
}

INSTANTIATE_TEST_SUITE_P(AllEight, JpegOrientationTest, ::testing::ValuesIn(kOrientations));

// Both TIFF routes: libtiff's RGBA conversion already applies part of the
// turn, strips are copied as stored.
class TiffOrientationTest
    : public MetadataRun,
      public ::testing::WithParamInterface<std::tuple<OrientationCase, bool>> {};

TEST_P(TiffOrientationTest, OrientationTagIsTurnedUpright) {
    const auto& [c, grey] = GetParam();
    // The reference is a second file with the same pixels and orientation 1. The turned file can't
    // be its own reference, since loading it may already apply part of the turn.
    WriteLabelledTiff(dir.File("stored.tif"), grey, 1);
    WriteLabelledTiff(dir.File("turned.tif"), grey, c.orientation);
    CRasterImage stored;
    ASSERT_TRUE(stored.Load(dir.File("stored.tif").c_str(), FORMAT_TIF));
    CRasterImage upright;
    LoadBmp(Convert("t.tif", ReadBytes(dir.File("turned.tif")), Settings("bmp", true, false)),
            &upright);
    ExpectUpright(upright, stored, c);
}

// Eight orientations on two routes give sixteen tests.
INSTANTIATE_TEST_SUITE_P(BothRoutes, TiffOrientationTest,
                         ::testing::Combine(::testing::ValuesIn(kOrientations), ::testing::Bool()));

// The picture as a JPEG file with an EXIF orientation.
Bytes OrientedJpeg(CRasterImage& picture, uint16_t orientation, const std::string& scratch) {
    return InsertSegment(Encode(picture, FORMAT_JPG, scratch), JPEG_APP0 + 1,
                         MakeExif({.orientation = orientation}));
}

class OrientedFitRun : public MetadataRun {
protected:
    // The file turned upright and fitted into width × height, as a BMP.
    void ConvertUprightFitted(const Bytes& source, int32_t width, int32_t height,
                              CRasterImage* result) {
        ConvertSettings settings = Settings("bmp", true, false);
        settings.resize = true;
        settings.width = width;
        settings.height = height;
        LoadBmp(Convert("p.jpg", source, settings), result);
    }
};

// Upright, the picture is 20×40 and fills the box exactly. Fitted before turning, 40×20 would
// shrink to 20×10 and end up as 10×20.
TEST_F(OrientedFitRun, TurnsBeforeFittingSoTheUprightSizeIsFitted) {
    CRasterImage picture;
    MakeLabelledImage(picture, 40, 20);
    CRasterImage result;
    ConvertUprightFitted(OrientedJpeg(picture, 6, dir.File("plain.jpg")), 20, 40, &result);
    EXPECT_EQ(result.m_header.biWidth, 20);
    EXPECT_EQ(result.m_header.biHeight, 40);
}

// A picture is turned before the nearest-pixel fit picks its pixels: picking
// first and mirroring after would take the neighbours of the right pixels.
TEST_F(OrientedFitRun, MirroredPictureIsTurnedBeforeTheFitPicksItsPixels) {
    CRasterImage picture;
    FillPattern(picture, 40, 20, 24);
    const Bytes source = OrientedJpeg(picture, 2, dir.File("plain.jpg"));
    CRasterImage result;
    // Halving the size makes the order visible. If the fit takes even columns, picking first and
    // then mirroring puts stored column 38 at the left edge, where turning first puts column 39.
    ConvertUprightFitted(source, 20, 10, &result);

    CRasterImage turned;
    WriteBytes(dir.File("turned.jpg"), source);
    ASSERT_TRUE(turned.Load(dir.File("turned.jpg").c_str(), FORMAT_JPG));
    // Builds the expected picture step by step from the same file: load, turn, then draw at the
    // target size. Both ways start from the same decoded JPEG, so the pixels can be compared
    // exactly.
    ASSERT_TRUE(ApplyOrientation(turned));
    CDibSurface surface(20, 10);
    ASSERT_TRUE(turned.Draw(surface.GetContext(), 0, 0, 20, 10));
    EXPECT_EQ(RgbTopDown(result), RgbTopDown(CRasterImage(surface.GetBitmap())));
}

// Palette images turn at their own depth: each pixel's colour lands where the
// 24-bit picture's does, and the palette is unchanged.
TEST(ApplyOrientationTest, PaletteDepthsTurnLikeTrueColour) {
    for (const uint16_t bits : {1, 4, 8}) {
        for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
            CRasterImage indexed;
            FillPattern(indexed, 11, 3, bits);  // rows cross byte boundaries at 1 and 4 bits
            CRasterImage colour;
            // A true-colour twin with the same visible pixels. Turning it gives the expected
            // picture for the indexed image, with no table of positions needed.
            colour.Create(11, 3, 24);
            for (int32_t y = 0; y < 3; ++y) {
                const Bytes rgb = RgbTopDown(indexed);
                for (int32_t x = 0; x < 11; ++x) {
                    uint8_t* p =
                        colour.m_info.pBits + int64_t{2 - y} * colour.m_info.rowBytes + x * 3;
                    const size_t at = (size_t(y) * 11 + size_t(x)) * 3;
                    p[0] = rgb[at + 2], p[1] = rgb[at + 1], p[2] = rgb[at];
                }
            }
            // Copied before the turn, so that it can be compared with the palette found
            // afterwards.
            const Bytes palette(
                reinterpret_cast<uint8_t*>(indexed.GetPalette()),
                reinterpret_cast<uint8_t*>(indexed.GetPalette()) + indexed.GetPaletteBytes());
            indexed.m_orientation = orientation;
            colour.m_orientation = orientation;
            ASSERT_TRUE(ApplyOrientation(indexed));
            ASSERT_TRUE(ApplyOrientation(colour));
            SCOPED_TRACE(testing::Message() << bits << " bits, orientation " << orientation);
            EXPECT_EQ(indexed.m_header.biBitCount, bits);
            // After the turn the image must say that it is upright, in agreement with its pixels.
            EXPECT_EQ(indexed.m_orientation, 1);
            // Orientations 5 to 8 swap the sides, so the width becomes the old height of 3.
            EXPECT_EQ(indexed.m_header.biWidth, orientation >= 5 ? 3 : 11);
            EXPECT_EQ(RgbTopDown(indexed), RgbTopDown(colour));
            EXPECT_EQ(
                Bytes(reinterpret_cast<uint8_t*>(indexed.GetPalette()),
                      reinterpret_cast<uint8_t*>(indexed.GetPalette()) + indexed.GetPaletteBytes()),
                palette);
        }
    }
}

// Sources of every kind that carry the same profile.
struct ProfileCase {
    const char* source;  // extension of the source
    const char* target;
};

void PrintTo(const ProfileCase& c, std::ostream* out) {
    *out << c.source << " to " << c.target;
}

class ProfileTest : public MetadataRun, public ::testing::WithParamInterface<ProfileCase> {
protected:
    // Embeds the profile in the way of the source type: APP2 segments for "jpg", an iCCP chunk for
    // "png", and the TIFF profile field for other extensions.
    Bytes SourceWith(const std::string& ext, const Bytes& profile) {
        CRasterImage picture;
        MakeLabelledImage(picture);
        if (ext == "jpg") {
            return WithIcc(Encode(picture, FORMAT_JPG, dir.File("plain.jpg")), profile);
        }
        if (ext == "png") {
            return InsertChunk(Encode(picture, FORMAT_PNG, dir.File("plain.png")), "iCCP",
                               IccpChunkData(profile));
        }
        WriteLabelledTiff(dir.File("plain.tif"), false, 1, profile);
        return ReadBytes(dir.File("plain.tif"));
    }

    Bytes ResultProfile(const std::string& path, const std::string& target) {
        return target == "jpg" ? ReadJpegMetadata(ReadBytes(path)).icc : ReadPngProfile(path);
    }
};

TEST_P(ProfileTest, ProfileIsKeptByteForByteOnlyWhenAsked) {
    const ProfileCase& c = GetParam();
    const Bytes profile = MakeIccProfile(70000);  // two APP2 segments in a JPEG
    const std::string name = std::string("p.") + c.source;
    const Bytes source = SourceWith(c.source, profile);

    const std::string kept = Convert(name, source, Settings(c.target, false, true));
    // Checked before the second conversion, which clears the output directory.
    EXPECT_EQ(ResultProfile(kept, c.target), profile);

    const Bytes dropped = ReadBytes(Convert(name, source, Settings(c.target, false, false)));
    if (std::string(c.target) == "png") {
        // Comparing the full list shows that no ancillary chunk of another kind is left either.
        EXPECT_EQ(PngChunkTypes(dropped), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    } else {
        const std::vector<uint8_t> markers = JpegMarkers(dropped);
        EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xE1), 0);
        EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xE2), 0);
        // The APP0 header must still be there and come first. InsertSegment also relies on that
        // layout.
        EXPECT_EQ(markers.front(), 0xE0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ProfileTest,
                         ::testing::Values(ProfileCase{"jpg", "jpg"}, ProfileCase{"png", "png"},
                                           ProfileCase{"jpg", "png"}, ProfileCase{"png", "jpg"},
                                           ProfileCase{"tif", "png"}));

// Without keepMetadata a source's metadata changes nothing in the result.
TEST_F(MetadataRun, ResultsWithoutKeepAreThoseOfAPlainSource) {
    CRasterImage picture;
    const Bytes plain = Encode(*MakeLabelledImage(picture), FORMAT_JPG, dir.File("plain.jpg"));
    const Bytes rich = WithIcc(
        InsertSegment(plain, JPEG_APP0 + 1, MakeExif({.orientation = 1, .thumbnail = true})),
        MakeIccProfile(400));
    for (const char* target : {"jpg", "png"}) {
        const Bytes fromPlain = ReadBytes(Convert("p.jpg", plain, Settings(target, true, false)));
        const Bytes fromRich = ReadBytes(Convert("p.jpg", rich, Settings(target, true, false)));
        EXPECT_EQ(fromRich, fromPlain) << target;
    }
}

// The EXIF block of a JPEG result: orientation as the pixels now stand, pixel
// dimensions of the result, no thumbnail.
struct ExifCase {
    bool autoOrient;
    // Stays 6 when the pixels are not turned, and becomes 1 when they are.
    uint16_t resultOrientation;
    uint32_t resultWidth, resultHeight;
};

class ExifKeptTest : public MetadataRun, public ::testing::WithParamInterface<ExifCase> {};

TEST_P(ExifKeptTest, ExifIsRewrittenForTheResult) {
    const ExifCase& c = GetParam();
    CRasterImage picture;
    MakeLabelledImage(picture, 40, 20);
    const Bytes source = InsertSegment(
        Encode(picture, FORMAT_JPG, dir.File("plain.jpg")), JPEG_APP0 + 1,
        MakeExif({.orientation = 6, .pixelWidth = 40, .pixelHeight = 20, .thumbnail = true}));
    ConvertSettings settings = Settings("jpg", c.autoOrient, true);
    settings.resize = true;
    // The 10×10 box shows which size was fitted: 40×20 as stored gives 10×5, while 20×40 upright
    // gives 5×10.
    settings.width = 10;
    settings.height = 10;

    const Bytes block = ReadJpegMetadata(ReadBytes(Convert("p.jpg", source, settings))).exif;
    ASSERT_FALSE(block.empty());
    ExifData* exif = exif_data_new_from_data(block.data(), unsigned(block.size()));
    ASSERT_NE(exif, nullptr);
    const ExifByteOrder order = exif_data_get_byte_order(exif);
    // Reads a value in either format. A missing entry gives 0, which differs from the numbers
    // expected below, so its absence fails the check.
    const auto number = [&](ExifIfd ifd, ExifTag tag) -> uint32_t {
        ExifEntry* entry = exif_content_get_entry(exif->ifd[ifd], tag);
        if (entry == nullptr) {
            return 0;
        }
        return entry->format == EXIF_FORMAT_LONG ? exif_get_long(entry->data, order)
                                                 : exif_get_short(entry->data, order);
    };
    EXPECT_EQ(number(EXIF_IFD_0, EXIF_TAG_ORIENTATION), c.resultOrientation);
    EXPECT_EQ(number(EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT), 2u);
    EXPECT_EQ(number(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), c.resultWidth);
    EXPECT_EQ(number(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION), c.resultHeight);
    // The thumbnail must be gone in both respects, its bytes and the IFD1 entries that described
    // it.
    EXPECT_EQ(exif->size, 0u);
    EXPECT_EQ(exif->ifd[EXIF_IFD_1]->count, 0u);
    exif_data_unref(exif);
}

INSTANTIATE_TEST_SUITE_P(Orientations, ExifKeptTest,
                         ::testing::Values(ExifCase{true, 1, 5, 10}, ExifCase{false, 6, 10, 5}));

// Puts the APP1 identifier in front of a raw TIFF block. The size is passed explicitly because the
// text contains zero bytes, which would end a C string early.
Bytes Tiff(const char* tail, size_t size) {
    Bytes block = {'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), tail, tail + size);
    return block;
}

// APP1 blocks a hostile file may carry; each must leave the image loadable
// and as stored.
const Bytes kHostileExif[] = {
    Tiff("II*\0", 4),                     // cut before the IFD offset
    Tiff("II*\0\xF0\xFF\xFF\xFF", 8),     // IFD far past the end
    Tiff("II*\0\x08\0\0\0\xFF\xFF", 10),  // 65535 entries, none present
    Tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\xFF\xFF\xFF\xFF\x10\0\0\0\0\0\0\0",
         26),  // orientation with 4G values
    Tiff("II*\0\x08\0\0\0\x01\0\x69\x87\x04\0\x01\0\0\0\x08\0\0\0\x08\0\0\0",
         26),  // EXIF IFD is IFD0, next IFD too
    Tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x09\0\0\0\0\0\0\0",
         26),  // orientation 9
    Tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x04\0\x01\0\0\0\x06\0\0\0\0\0\0\0",
         26),  // orientation as a LONG
};

class HostileExifTest : public MetadataRun, public ::testing::WithParamInterface<Bytes> {};

TEST_P(HostileExifTest, ImageStillLoadsAsStored) {
    CRasterImage picture;
    const Bytes source =
        InsertSegment(Encode(*MakeLabelledImage(picture), FORMAT_JPG, dir.File("plain.jpg")),
                      JPEG_APP0 + 1, GetParam());
    CRasterImage result;
    // Turning and keeping are both on, so the block is read for its orientation as well as for
    // what might be kept.
    LoadBmp(Convert("p.jpg", source, Settings("bmp", true, true)), &result);
    // In the block with orientation 6 stored as a LONG, following the value would turn the picture
    // and give a width of 2.
    EXPECT_EQ(result.m_header.biWidth, 3);
    const JpegMetadata kept =
        ReadJpegMetadata(ReadBytes(Convert("p.jpg", source, Settings("jpg", true, true))));
    // What is kept of a block says the pixels stand upright.
    if (!kept.exif.empty()) {
        ExifData* exif = exif_data_new_from_data(kept.exif.data(), unsigned(kept.exif.size()));
        const ExifEntry* entry =
            exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        // A block kept without an orientation entry is accepted too, since it makes no claim about
        // a turn.
        if (entry != nullptr) {
            const ExifByteOrder order = exif_data_get_byte_order(exif);
            EXPECT_EQ(entry->format == EXIF_FORMAT_LONG ? exif_get_long(entry->data, order)
                                                        : exif_get_short(entry->data, order),
                      1u);
        }
        exif_data_unref(exif);
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, HostileExifTest, ::testing::ValuesIn(kHostileExif));

// Damaged profiles are left out; the picture still converts.
TEST_F(MetadataRun, DamagedProfilesAreLeftOut) {
    CRasterImage picture;
    MakeLabelledImage(picture);
    Bytes badZlib = IccpChunkData(MakeIccProfile(400));
    // A zlib stream ends in a 4-byte checksum, so this removes the checksum and the last two bytes
    // of compressed data. InsertChunk computes its CRC afterwards, so the damage is in the stream
    // and not in the chunk.
    badZlib.erase(badZlib.end() - 6, badZlib.end());  // the stream ends early
    const Bytes png =
        InsertChunk(Encode(picture, FORMAT_PNG, dir.File("plain.png")), "iCCP", badZlib);
    EXPECT_TRUE(ReadPngProfile(Convert("p.png", png, Settings("png", false, true))).empty());

    // After the identifier, this segment calls itself piece 3 of 2, a numbering that can't be put
    // together.
    Bytes segment = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 3, 2, 1, 2, 3};
    const Bytes jpeg =
        InsertSegment(Encode(picture, FORMAT_JPG, dir.File("plain.jpg")), JPEG_APP0 + 2, segment);
    // Without this, p.png would still be in the input directory, and the run would convert two
    // files where one is expected.
    std::filesystem::remove_all(dir.File("in"));
    EXPECT_TRUE(ReadJpegMetadata(ReadBytes(Convert("p.jpg", jpeg, Settings("jpg", false, true))))
                    .icc.empty());

    // Whole, but a header libpng refuses to write: the PNG is saved without it.
    Bytes lying = MakeIccProfile(400);
    // The length 400 is 0x190, so changing its low byte from 0x90 to 0x80 makes the header claim
    // 384 bytes.
    lying[3] = 0x80;  // the length field no longer matches
    const Bytes source = WithIcc(Encode(picture, FORMAT_JPG, dir.File("plain.jpg")), lying);
    const std::string result = Convert("p.jpg", source, Settings("png", false, true));
    EXPECT_EQ(PngChunkTypes(ReadBytes(result)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_TRUE(ReadJpegMetadata(ReadBytes(Convert("p.jpg", source, Settings("jpg", false, true))))
                    .icc.empty());

    // A JPEG result leaves out, with a warning, what a PNG result leaves out:
    // a lying header, or more than 4 MiB; 4 MiB itself is kept.
    const struct {
        Bytes profile;
        bool kept;
    } cases[] = {{lying, false},
                 {MakeIccProfile((size_t{4} << 20) + 4), false},
                 {MakeIccProfile(size_t{4} << 20), true}};
    // The profile over the limit is 4 bytes larger because sizes must be multiples of 4, so that
    // its size is the one thing wrong with it.
    for (const auto& c : cases) {
        // Set directly on the image, which tests the JPEG writer by itself, without the checks
        // made while loading a source.
        picture.m_iccProfile = c.profile;
        // The same image is saved several times, so old warnings must go before this save's are
        // counted.
        picture.m_warnings.clear();
        const Bytes saved = Encode(picture, FORMAT_JPG, dir.File("unfit.jpg"));
        EXPECT_EQ(ReadJpegMetadata(saved).icc.empty(), !c.kept) << c.profile.size();
        EXPECT_EQ(picture.m_warnings.size(), c.kept ? 0u : 1u) << c.profile.size();
        if (!c.kept && !picture.m_warnings.empty()) {
            // rfind with start position 0 can match at the beginning alone, so this checks the
            // prefix of the warning.
            EXPECT_EQ(picture.m_warnings[0].rfind("ICC profile not kept: ", 0), 0u);
        }
    }
}

}  // namespace

namespace {

// What a kept EXIF block of a JPEG result still says: its IFD entry counts.
struct KeptIfds {
    // Separates a block that is there but has no entries from no block at all.
    bool any = false;
    unsigned ifd0 = 0;
    unsigned gps = 0;
};

// An empty block returns early with the defaults, so libexif is not asked to parse nothing.
KeptIfds KeptIfdsOf(const Bytes& block) {
    KeptIfds kept;
    if (block.empty()) {
        return kept;
    }
    ExifData* exif = exif_data_new_from_data(block.data(), unsigned(block.size()));
    kept = KeptIfds{true, exif->ifd[EXIF_IFD_0]->count, exif->ifd[EXIF_IFD_GPS]->count};
    exif_data_unref(exif);
    return kept;
}

KeptIfds ReadKeptIfds(const std::string& path) {
    return KeptIfdsOf(ReadJpegMetadata(ReadBytes(path)).exif);
}

struct PrivacyCase {
    // The options given to the run come first, then what its result should still hold. With keep
    // off nothing is expected to remain, whatever the strip options say.
    bool keep, stripGps, strip;
    bool exifKept, gpsKept, profileKept;
};

void PrintTo(const PrivacyCase& c, std::ostream* out) {
    *out << "keep " << c.keep << " strip-gps " << c.stripGps << " strip " << c.strip;
}

class PrivacyTest : public MetadataRun, public ::testing::WithParamInterface<PrivacyCase> {};

TEST_P(PrivacyTest, GpsAndAllMetadataAreDroppedWhenAsked) {
    const PrivacyCase& c = GetParam();
    CRasterImage picture;
    const Bytes source = WithIcc(
        InsertSegment(Encode(*MakeLabelledImage(picture), FORMAT_JPG, dir.File("plain.jpg")),
                      JPEG_APP0 + 1, MakeExif({.orientation = 1, .gps = true})),
        MakeIccProfile(400));
    ConvertSettings settings = Settings("jpg", false, c.keep);
    settings.extras.stripGps = c.stripGps;
    settings.extras.strip = c.strip;
    const std::string result = Convert("p.jpg", source, settings);
    const KeptIfds kept = ReadKeptIfds(result);
    EXPECT_EQ(kept.any, c.exifKept);
    // The GPS entries are checked apart from the block itself, since stripGps must empty the GPS
    // IFD and leave the rest.
    EXPECT_EQ(kept.gps > 0, c.gpsKept);
    if (c.exifKept) {
        EXPECT_GE(kept.ifd0, 2u);  // orientation and resolution unit stay
    }
    EXPECT_EQ(!ReadJpegMetadata(ReadBytes(result)).icc.empty(), c.profileKept);
}

INSTANTIATE_TEST_SUITE_P(Options, PrivacyTest,
                         ::testing::Values(PrivacyCase{true, false, false, true, true, true},
                                           PrivacyCase{true, true, false, true, false, true},
                                           PrivacyCase{true, false, true, false, false, false},
                                           PrivacyCase{false, true, false, false, false, false}));

// The library writers take what the run leaves in the image, so the same
// options reach their results. (The JPEG XL encoder refuses this made-up
// profile.)
TEST_F(MetadataRun, LibraryResultsDropGpsAndEverythingWhenAsked) {
    CRasterImage picture;
    const Bytes source = WithIcc(
        InsertSegment(Encode(*MakeLabelledImage(picture), FORMAT_JPG, dir.File("plain.jpg")),
                      JPEG_APP0 + 1, MakeExif({.orientation = 1, .gps = true})),
        MakeIccProfile(400));
    const struct {
        const char* ext;
        ImageFormat format;
    } kTypes[] = {{"webp", FORMAT_WEBP}, {"avif", FORMAT_AVIF}};
    for (const auto& type : kTypes) {
        for (const bool strip : {false, true}) {
            // Keeping and stripGps are on in both rounds. Just strip changes, so the first round
            // must lose GPS alone and the second the profile and the whole block.
            ConvertSettings settings = Settings(type.ext, false, true);
            settings.extras.stripGps = true;
            settings.extras.strip = strip;
            CRasterImage result;
            ASSERT_TRUE(result.Load(Convert("p.jpg", source, settings).c_str(), type.format))
                << type.ext;
            // Taken from the image after loading the result, so writer and loader are both
            // exercised, and no separate parser for these containers is needed.
            const KeptIfds kept = KeptIfdsOf(result.m_exif);
            EXPECT_EQ(kept.any, !strip) << type.ext;
            EXPECT_EQ(kept.gps, 0u) << type.ext;
            EXPECT_EQ(result.m_iccProfile.empty(), strip) << type.ext;
        }
    }
}

// A copy stays a byte-for-byte copy whatever is stripped.
TEST_F(MetadataRun, StripLeavesCopiesAlone) {
    CRasterImage picture;
    const Bytes source =
        InsertSegment(Encode(*MakeLabelledImage(picture), FORMAT_JPG, dir.File("plain.jpg")),
                      JPEG_APP0 + 1, MakeExif({.orientation = 1, .gps = true}));
    // Default settings name no target type, so the file is copied instead of encoded again. The
    // run is started by hand because Convert would build the result's name from a target
    // extension.
    ConvertSettings settings{};
    settings.extras.strip = true;
    settings.extras.stripGps = true;
    std::filesystem::create_directories(dir.File("in"));
    WriteBytes(dir.File("in") + "/p.jpg", source);
    RecordingHost host;
    ScopedHost scoped(&host);
    RunOnce(dir.File("in"), dir.File("out"), settings);
    EXPECT_EQ(ReadBytes(dir.File("out") + "/p.jpg"), source);
}

// Progressive results hold a progressive frame (SOF2) and decode to the
// pixels of the baseline result; without the option nothing changes.
TEST_F(MetadataRun, ProgressiveJpegResults) {
    CRasterImage picture;
    MakeLabelledImage(picture, 40, 20);
    // A lossless source gives both encodings the same input pixels.
    const Bytes source = Encode(picture, FORMAT_PNG, dir.File("plain.png"));
    ConvertSettings settings = Settings("jpg", false, false);
    // Read into memory at once, because the next conversion clears the output directory. The bytes
    // are written to a separate file further down to be loaded.
    const Bytes baseline = ReadBytes(Convert("p.png", source, settings));
    settings.extras.progressive = true;
    const std::string path = Convert("p.png", source, settings);
    const Bytes progressive = ReadBytes(path);

    const std::vector<uint8_t> baseMarkers = JpegMarkers(baseline);
    const std::vector<uint8_t> progMarkers = JpegMarkers(progressive);
    // The frame marker stands before the first scan, so JpegMarkers reaches it although it stops
    // there. SOF0 (0xC0) marks a baseline frame.
    EXPECT_EQ(std::count(baseMarkers.begin(), baseMarkers.end(), 0xC0), 1);
    EXPECT_EQ(std::count(progMarkers.begin(), progMarkers.end(), 0xC0), 0);
    EXPECT_EQ(std::count(progMarkers.begin(), progMarkers.end(), 0xC2), 1);
    CRasterImage fromBaseline;
    CRasterImage fromProgressive;
    WriteBytes(dir.File("baseline.jpg"), baseline);
    ASSERT_TRUE(fromBaseline.Load(dir.File("baseline.jpg").c_str(), FORMAT_JPG));
    ASSERT_TRUE(fromProgressive.Load(path.c_str(), FORMAT_JPG));
    const Bytes a = RgbTopDown(fromBaseline);
    const Bytes b = RgbTopDown(fromProgressive);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // A difference of up to 2 per channel is accepted, so the two decodes need not match
        // exactly.
        EXPECT_NEAR(a[i], b[i], 2) << i;
    }
}

// With keepDates a re-encoded result takes the source's modification time;
// without it, the time of its writing.
TEST_F(MetadataRun, KeepDatesGivesResultsTheSourceTime) {
    CRasterImage picture;
    const Bytes source = Encode(*MakeLabelledImage(picture), FORMAT_PNG, dir.File("plain.png"));
    std::filesystem::create_directories(dir.File("in"));
    const std::string in = dir.File("in") + "/p.png";
    WriteBytes(in, source);
    // Access time first, then modification time. The nanoseconds are not zero, so a copy that kept
    // whole seconds alone would be noticed.
    const timespec past[2] = {{1000000000, 0}, {1234567890, 123456789}};
    // Set after the file is written, since writing would renew the time. For the same reason the
    // loop calls ConvertFile and not Convert, which would write the source again.
    ASSERT_EQ(utimensat(AT_FDCWD, in.c_str(), past, 0), 0);
    for (const bool keep : {true, false}) {
        ConvertSettings settings = Settings("jpg", false, false);
        settings.extras.keepDates = keep;
        struct stat info {};
        ASSERT_EQ(stat(ConvertFile("p.png", settings).c_str(), &info), 0);
        // Both parts must match to count as the source's time. With keep off, the same comparison
        // must come out false.
        EXPECT_EQ(info.st_mtim.tv_sec == past[1].tv_sec && info.st_mtim.tv_nsec == past[1].tv_nsec,
                  keep);
    }
}

}  // namespace
