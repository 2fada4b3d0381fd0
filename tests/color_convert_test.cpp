// Colours converted from an embedded profile to sRGB, checked against the
// same conversion made here through LittleCMS in its own channel order.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <jpeglib.h>
#include <tiffio.h>

#include "codecs/jpeg.h"
#include "codecs/tiff.h"

#include "image/color_convert.h"
#include "tests/support/convert_support.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/test_support.h"

using namespace testing_support;
using Bytes = std::vector<uint8_t>;

namespace {

// Takes over the handle: the profile is closed here, so a caller must not use or close it
// afterwards.
Bytes SaveProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    // With a null buffer LittleCMS only reports the size needed; the second call then fills a
    // buffer of exactly that size.
    EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    Bytes bytes(size);
    EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
    cmsCloseProfile(profile);
    return bytes;
}

// Adobe RGB (1998)'s primaries and white with a 2.2 gamma: wider than sRGB,
// so saturated colours move a long way.
Bytes WideGamutProfile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {
        {0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
    // 563/256 is 2.19921875, the nearest step to 2.2 in the 8.8 fixed point that ICC gamma curves
    // use.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile holds its own copy of the curve, so the one handle shared by the three channels
    // is freed once, before the profile is saved.
    cmsFreeToneCurve(gamma);
    return SaveProfile(profile);
}

// A well-formed profile of the wrong kind: it opens, but describes one grey channel and so cannot
// apply to RGB pixels.
Bytes GreyProfile() {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return SaveProfile(profile);
}

// Samples of `channels` each (3: red, green, blue; 4: CMYK, ink 255 = full)
// to sRGB red, green, blue triples through LittleCMS.
Bytes ThroughLittleCms(const Bytes& profileBytes, const Bytes& samples, int channels) {
    cmsHPROFILE source =
        cmsOpenProfileFromMem(profileBytes.data(), cmsUInt32Number(profileBytes.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The 8-bit CMYK layout counts ink upwards, 0 for none and 255 for full, so inverted Adobe
    // samples must be turned round before they get here.
    cmsHTRANSFORM transform = cmsCreateTransform(source, channels == 4 ? TYPE_CMYK_8 : TYPE_RGB_8,
                                                 srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // LittleCMS counts pixels, not bytes: the 105 bytes of a 7×5 RGB picture make 35 pixels.
    const auto pixels = cmsUInt32Number(samples.size() / size_t(channels));
    Bytes rgb(size_t(pixels) * 3);
    cmsDoTransform(transform, samples.data(), rgb.data(), pixels);
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return rgb;
}

// A 7×5 picture of saturated and muted colours, odd width so rows are padded.
void MakeColourful(CRasterImage& image) {
    image.Create(7, 5, 24);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
            // Rows are stored bottom up: y = 0, the top of the picture, goes to stored row 4. The
            // 64-bit factor keeps the offset from being computed in 32 bits.
            uint8_t* p = image.GetBits() + int64_t{4 - y} * image.m_info.rowBytes + x * 3;
            p[0] = uint8_t(x * 40);        // blue
            // Falls from 255 in the top row to 15 in the last (255 - 4 * 60), so it never wraps.
            p[1] = uint8_t(255 - y * 60);  // green
            // Red depends on both x and y, so swapped rows or columns would show; the far corner
            // is 6 * 37 + 4 * 53 = 434, wrapped to 178.
            p[2] = uint8_t((x * 37 + y * 53) % 256);
        }
    }
}

// Allows each byte to be one level off, for rounding that differs between two routes through the
// same conversion. The lengths are checked first because the loops index both arrays with one
// counter; a mismatch ends this helper but not the test that called it.
void ExpectWithinOneLevel(const Bytes& actual, const Bytes& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    int moved = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1) << "byte " << i;
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        moved += actual[i] != expected[i];
    }
    // At least one byte must match exactly. A result that is off by one everywhere would pass the
    // tolerance above, but not this; two empty arrays fail here too, as 0 is not below 0.
    EXPECT_LT(moved, int(actual.size()));
}

TEST(ConvertToSrgbTest, TrueColourPixelsMatchLittleCms) {
    const Bytes profile = WideGamutProfile();
    CRasterImage image;
    MakeColourful(image);
    // Taken before the call, because ConvertToSrgb changes the pixels in place and the reference
    // has to start from the originals.
    const Bytes before = RgbTopDown(image);
    image.m_iccProfile = profile;
    std::vector<std::string> warnings;
    std::string reason;
    ASSERT_TRUE(ConvertToSrgb(image, &warnings, &reason));
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(image.m_iccProfile.empty());  // untagged means sRGB
    const Bytes expected = ThroughLittleCms(profile, before, 3);
    EXPECT_NE(expected, before);  // the profile must matter for the test to mean anything
    ExpectWithinOneLevel(RgbTopDown(image), expected);
}

TEST(ConvertToSrgbTest, PaletteColoursAreConverted) {
    const Bytes profile = WideGamutProfile();
    CRasterImage image;
    // Three pixels are enough: with 8 bits the colours live in the palette, and the 256 entries
    // are what gets compared.
    image.Create(3, 1, 8);
    Bytes rgb;
    for (uint32_t i = 0; i < 256; ++i) {
        RGBQUAD& entry = image.GetPalette()[i];
        // RGBQUAD lists blue, green, red, reserved. Entry 40 gets blue 40, green 215 and red 24,
        // as 40 * 7 = 280 wraps at 256.
        entry = RGBQUAD{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
        // Collected as red, green, blue, the order ThroughLittleCms expects, and before the
        // conversion overwrites the entries.
        rgb.insert(rgb.end(), {entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
    }
    image.m_iccProfile = profile;
    std::vector<std::string> warnings;
    std::string reason;
    ASSERT_TRUE(ConvertToSrgb(image, &warnings, &reason));
    Bytes converted;
    for (uint32_t i = 0; i < 256; ++i) {
        const RGBQUAD& entry = image.GetPalette()[i];
        converted.insert(converted.end(), {entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
        EXPECT_EQ(entry.rgbReserved, 0);
    }
    ExpectWithinOneLevel(converted, ThroughLittleCms(profile, rgb, 3));
}

// Without a usable RGB profile the pixels stay; an unusable one says why.
struct UntouchedCase {
    const char* name;
    Bytes profile;
    // How many warnings the conversion must add: 0 when there is no profile at all, 1 when there
    // is one that cannot be used.
    size_t warnings;
};

TEST(ConvertToSrgbTest, PixelsStayWithoutAUsableRgbProfile) {
    Bytes cut = WideGamutProfile();
    // What is left begins like a real profile, but its header states a size larger than the bytes
    // that follow.
    cut.resize(cut.size() / 2);
    const UntouchedCase cases[] = {
        {"none", {}, 0},
        {"grey", GreyProfile(), 1},
        {"cut in half", cut, 1},
        {"garbage", Bytes(300, 0x41), 1},
    };
    for (const UntouchedCase& c : cases) {
        CRasterImage image;
        MakeColourful(image);
        const Bytes before = RgbTopDown(image);
        image.m_iccProfile = c.profile;
        std::vector<std::string> warnings;
        std::string reason;
        // An unusable profile is a warning and not a failure: the call still returns true, with
        // the pixels as they were.
        EXPECT_TRUE(ConvertToSrgb(image, &warnings, &reason)) << c.name;
        EXPECT_EQ(RgbTopDown(image), before) << c.name;
        EXPECT_EQ(warnings.size(), c.warnings) << c.name;
        // The profile is dropped even where it was not applied, so the image counts as sRGB from
        // here on.
        EXPECT_TRUE(image.m_iccProfile.empty()) << c.name;
    }
}

// Lab from a plain CMYK formula through sRGB: a made-up press profile that
// only LittleCMS's CMYK path turns back into these colours.
int CmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
    // LittleCMS hands the sampler 16-bit values, 0 to 65535, in the order cyan, magenta, yellow,
    // black.
    const double k = in[3] / 65535.0;
    double rgb[3];
    for (int i = 0; i < 3; ++i) {
        // Ink and black both darken, within 0.05 to 0.95: no ink gives 0.95, full ink or full
        // black gives 0.05, and half ink without black gives 0.5 * 0.9 + 0.05 = 0.5.
        rgb[i] = (1.0 - in[i] / 65535.0) * (1.0 - k) * 0.9 + 0.05;
    }
    cmsCIELab lab;
    // The cargo pointer is the sRGB to Lab transform made in CmykProfile; it takes doubles from 0
    // to 1, so no scaling is needed.
    cmsDoTransform(static_cast<cmsHTRANSFORM>(toLab), rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    // Zero would stop the sampling and leave the rest of the table unfilled.
    return 1;
}

Bytes CmykProfile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    // A placeholder starts without tags, so version, class, colour space and connection space are
    // set by hand below.
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // The version decides which lookup table type cmsWriteTag picks; from version 4 on it is the
    // one with A and B curves.
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    // Nine grid points for each of four inks make 9 * 9 * 9 * 9 = 6561 nodes of three values;
    // colours between nodes are interpolated. The table is allocated without data and filled by
    // the sampler on the next line.
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, CmykToLab, toLab, 0);
    // The A curves, table and B curves that a v4 lookup table is made of.
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    // The pipeline owns a stage once it is inserted, so the table is not freed on its own.
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    // Stores a copy of the pipeline, so this has to come after the table is sampled and before the
    // pipeline is freed.
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return SaveProfile(profile);
}

// A 16×8 CMYK JPEG with the profile, samples stored inverted with Adobe's
// marker when `adobe`.
Bytes CmykJpeg(const Bytes& profile, bool adobe) {
    // 16 pixels of 4 samples make 64 bytes a row, the 64 in the formula below.
    Bytes samples(16 * 8 * 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Varies along the row and from row to row: byte 0 of row 1 (i = 64) is 71, stored as 255
        // - 71 = 184 in the Adobe form.
        const auto v = uint8_t((i % 64 * 29 + i / 64 * 71) % 256);
        samples[i] = adobe ? uint8_t(255 - v) : v;
    }
    return EncodeJpeg(samples, 16, 8, 4, JCS_CMYK, JCS_CMYK, adobe, 95, profile);
}

// The file's CMYK samples as the library decodes them, ink 255 = full.
Bytes DecodedCmyk(const Bytes& file, bool adobe) {
    // JPEG compression alters the samples, so the reference starts from what the file decodes to
    // and not from what CmykJpeg put in.
    Bytes samples = DecodeJpeg(file).samples;
    for (uint8_t& v : samples) {
        v = adobe ? uint8_t(255 - v) : v;
    }
    return samples;
}

// CMYK JPEGs go through their profile when asked, plain and Adobe-inverted,
// and come out untagged; not asked, they keep the formula and the profile.
TEST(CmykToSrgbTest, JpegPixelsMatchLittleCmsThroughTheirProfile) {
    TempDir dir;
    const Bytes profile = CmykProfile();
    // A profile for RGB must give no CMYK converter, even though it is valid in itself.
    ASSERT_EQ(OpenCmykToSrgb(WideGamutProfile(), false), nullptr);
    for (const bool adobe : {false, true}) {
        SCOPED_TRACE(adobe ? "Adobe" : "plain");
        const Bytes file = CmykJpeg(profile, adobe);
        WriteBytes(dir.File("cmyk.jpg"), file);
        const Bytes expected = ThroughLittleCms(profile, DecodedCmyk(file, adobe), 4);
        LoadOptions options;
        options.cmykToSrgb = true;
        CRasterImageJPG converted;
        ASSERT_TRUE(converted.LoadFile(dir.File("cmyk.jpg").c_str(), options));
        EXPECT_TRUE(converted.m_iccProfile.empty());
        ExpectWithinOneLevel(RgbTopDown(converted), expected);
        // The same file with default options: the profile survives byte for byte, and the pixels
        // must differ from the converted ones, which shows that the option made the difference.
        CRasterImageJPG plain;
        ASSERT_TRUE(plain.LoadFile(dir.File("cmyk.jpg").c_str()));
        EXPECT_EQ(plain.m_iccProfile, profile);
        EXPECT_NE(RgbTopDown(plain), RgbTopDown(converted));
    }
}

// A CMYK TIFF with the profile, stripped or tiled, upright as stored.
void WriteCmykTiff(const std::string& path, const Bytes& profile, const Bytes& cmyk, uint32_t width,
                   uint32_t height, bool tiled) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // A variadic call converts nothing by itself, so the length is cast to the 32-bit count
    // libtiff reads ahead of the data pointer.
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.data());
    if (tiled) {
        // TIFF asks for tile sides that are multiples of 16, and 16 is the smallest.
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        for (uint32_t y = 0; y < height; y += 16) {
            for (uint32_t x = 0; x < width; x += 16) {
                // A tile is full size even at the edges. The part outside the picture stays zero,
                // and the loops below stop at the picture's width and height: at 21×18 the last
                // tile holds 5 columns and 2 rows.
                Bytes tile(16 * 16 * 4);
                for (uint32_t r = 0; r < 16 && y + r < height; ++r) {
                    for (uint32_t c = 0; c < 16 && x + c < width; ++c) {
                        std::memcpy(&tile[(r * 16 + c) * 4], &cmyk[((y + r) * width + x + c) * 4],
                                    4);
                    }
                }
                ASSERT_NE(TIFFWriteTile(tif, tile.data(), x, y, 0, 0), -1);
            }
        }
    } else {
        // 18 rows in strips of 3 make 6 strips, so reading has to cross strip borders.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 3);
        for (uint32_t y = 0; y < height; ++y) {
            // libtiff takes a non-const buffer for writing, hence the cast.
            ASSERT_NE(TIFFWriteScanline(tif, const_cast<uint8_t*>(&cmyk[y * width * 4]), y, 0), -1);
        }
    }
    TIFFClose(tif);
}

TEST(CmykToSrgbTest, TiffPixelsMatchLittleCmsThroughTheirProfile) {
    TempDir dir;
    const Bytes profile = CmykProfile();
    const uint32_t width = 21;
    const uint32_t height = 18;
    Bytes cmyk(size_t{width} * height * 4);
    for (size_t i = 0; i < cmyk.size(); ++i) {
        // 84 is one row, 21 pixels of 4 samples, so i / 84 is the row number.
        cmyk[i] = uint8_t((i * 29 + i / 84 * 71) % 256);
    }
    // No compression is set in the file, so the samples are stored as they are and the reference
    // can be made from them directly, unlike in the JPEG test.
    const Bytes expected = ThroughLittleCms(profile, cmyk, 4);
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled" : "stripped");
        const std::string path = dir.File(tiled ? "tiled.tif" : "stripped.tif");
        WriteCmykTiff(path, profile, cmyk, width, height, tiled);
        LoadOptions options;
        options.cmykToSrgb = true;
        CRasterImageTIF converted;
        ASSERT_TRUE(converted.LoadFile(path.c_str(), options)) << converted.m_info.errorText;
        EXPECT_TRUE(converted.m_iccProfile.empty());
        ExpectWithinOneLevel(RgbTopDown(converted), expected);
        CRasterImageTIF plain;
        ASSERT_TRUE(plain.LoadFile(path.c_str()));
        EXPECT_EQ(plain.m_iccProfile, profile);
        EXPECT_NE(RgbTopDown(plain), RgbTopDown(converted));
    }
}

// Through a whole run: the PNG result is converted and untagged; without the
// option the pixels are the source's.
TEST(ConvertToSrgbRun, PngResultIsConvertedAndUntagged) {
    TempDir dir;
    const Bytes profile = WideGamutProfile();
    CRasterImage source;
    MakeColourful(source);
    const Bytes pixels = RgbTopDown(source);
    source.m_iccProfile = profile;
    // The run without the option is compared byte for byte with the source, so WebP and JPEG XL
    // must store these pixels without loss.
    source.m_info.lossless = true;
    // The profile is read the same way from the formats --all-formats adds.
    const struct {
        const char* name;
        ImageFormat format;
    } kSources[] = {{"p.png", FORMAT_PNG}, {"p.webp", FORMAT_WEBP}, {"p.jxl", FORMAT_JXL}};
    for (const auto& [name, format] : kSources) {
        // Emptied for each format, so that a run finds one source and the count of 1 below holds.
        std::filesystem::remove_all(dir.File("in"));
        std::filesystem::create_directories(dir.File("in"));
        const std::string in = dir.File("in") + "/" + name;
        ASSERT_TRUE(source.Save(in.c_str(), format)) << name;
        for (const bool toSrgb : {true, false}) {
            ConvertSettings settings = TypeSettings("png");
            settings.extras.toSrgb = toSrgb;
            settings.extras.allFormats = true;
            // A fresh host for each run starts its count again; it is declared before the scope
            // object that points to it and so outlives it.
            RecordingHost host;
            ScopedHost scoped(&host);
            // Without this, the p.png of the run before could be read in place of a new one.
            std::filesystem::remove_all(dir.File("out"));
            RunOnce(dir.File("in"), dir.File("out"), settings);
            ASSERT_EQ(host.succeeded, 1) << name;
            CRasterImage result;
            ASSERT_TRUE(result.Load((dir.File("out") + "/p.png").c_str(), FORMAT_PNG));
            // Holds for both runs: the result carries no profile whether or not its pixels were
            // converted.
            EXPECT_TRUE(result.m_iccProfile.empty());
            if (toSrgb) {
                SCOPED_TRACE(name);
                ExpectWithinOneLevel(RgbTopDown(result), ThroughLittleCms(profile, pixels, 3));
            } else {
                EXPECT_EQ(RgbTopDown(result), pixels) << name;
            }
        }
    }
}

}  // namespace
