#include "codecs/tiff.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "codecs/library_pixels.h"
#include "codecs/tiff_exif.h"
#include "codecs/tiff_io.h"
#include "image/color_convert.h"
#include "image/decode_limit.h"
#include "image/metadata.h"
#include "platform/checked_size.h"

namespace {

constexpr char kOpenFailed[] = "Error encountered while opening TIFF file";
constexpr char kNoPage[] = "Error: page not present in TIFF file";
constexpr char kLzwRefused[] =
    "LZW compression is no longer supported due to Unisys patent enforcement";
constexpr char kNoRaster[] = "No space for raster buffer";
constexpr char kCorrupted[] = "Corrupted TIFF file!";
constexpr char kNoPalette[] = "Unable to allocate TIFF palette";

// Page numbers are 16 bits wide.
constexpr uint32_t kMaxPages = 65536;

constexpr char kNoStrip[] = "out of memory for a TIFF strip";

// Samples per pixel the deep-sample reader takes: grey or RGB and extras.
constexpr uint16_t kMaxDeepSamples = 16;

// A load failure on its way to the end of LoadFile. Never thrown from inside
// a libtiff call.
struct TiffFailure {
    std::string text;
};

// The reason for a failed save: the C library's for a failed write or
// close (a full disk), else the library's first error.
void ReportWriteFailure(CRasterImage& image, const CTiffReport& report,
                        const CTiffDescriptor& file) {
    if (file.ioError != 0) {
        image.SetErrorFromErrno(file.ioError);
    } else {
        image.SetErrorText(report.firstError.empty() ? "TIFF file could not be written"
                                                     : report.firstError.c_str());
    }
}

[[noreturn]] void Fail(std::string text) {
    throw TiffFailure{std::move(text)};
}

// Damage libtiff reported: the fixed text with libtiff's own after it.
[[noreturn]] void FailCorrupted(const CTiffReport& report) {
    Fail(report.firstError.empty() ? std::string(kCorrupted)
                                   : std::string(kCorrupted) + " " + report.firstError);
}

struct TiffFree {
    void operator()(void* block) const { _TIFFfree(block); }
};
template <class T>
using TiffBuffer = std::unique_ptr<T[], TiffFree>;

// A libtiff heap block of count elements; null when the size cannot be held.
template <class T>
TiffBuffer<T> TiffAlloc(uint64_t count) {
    uint64_t bytes = 0;
    if (count == 0 || !CheckedMul(count, sizeof(T), &bytes) ||
        bytes > uint64_t{std::numeric_limits<tmsize_t>::max()}) {
        return TiffBuffer<T>();
    }
    return TiffBuffer<T>(static_cast<T*>(_TIFFmalloc(static_cast<tmsize_t>(bytes))));
}

// Tag values of the selected page; each keeps its default when absent.
struct PageTags {
    uint32_t width = 0;
    uint32_t length = 0;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 1;
    uint32_t rowsPerStrip = 4294967295u;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t planar = PLANARCONFIG_CONTIG;
};

PageTags ReadTags(TIFF* tif) {
    PageTags tags;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &tags.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &tags.length);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &tags.samplesPerPixel);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &tags.bitsPerSample);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &tags.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &tags.photometric);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &tags.sampleFormat);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &tags.planar);
    return tags;
}

// The compression's name, as libtiff knows it, or null.
const char* CodecName(uint16_t compression) {
    const TIFFCodec* codec = TIFFFindCODEC(compression);
    return codec != nullptr ? codec->name : nullptr;
}

// Why a compression this libtiff cannot decode is refused.
std::string CompressionRefusal(uint16_t compression) {
    const char* name = CodecName(compression);
    return "TIFF compression " + std::to_string(compression) +
           (name != nullptr ? " (" + std::string(name) + ")" : std::string()) + " is not supported";
}

const char* SampleKind(uint16_t sampleFormat) {
    switch (sampleFormat) {
        case SAMPLEFORMAT_IEEEFP:
            return " floating-point";
        case SAMPLEFORMAT_INT:
            return " signed integer";
        default:
            return "";
    }
}

bool IsGrey(uint16_t photometric) {
    return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
}

// Deep samples the codec scales to 8 bits itself, where libtiff's RGBA
// conversion stops: grey or RGB pages of unsigned integers of up to 32 bits
// (6, 10, 12, 24, 32...) or 16-, 32- or 64-bit floating point.
bool IsDeepPage(const PageTags& tags) {
    const uint16_t bits = tags.bitsPerSample;
    const bool samples = tags.photometric == PHOTOMETRIC_RGB
                             ? tags.samplesPerPixel >= 3
                             : IsGrey(tags.photometric) && tags.samplesPerPixel >= 1;
    const bool planar = tags.planar == PLANARCONFIG_CONTIG || tags.planar == PLANARCONFIG_SEPARATE;
    switch (tags.sampleFormat) {
        case SAMPLEFORMAT_UINT:
            return samples && planar && bits >= 1 && bits <= 32;
        case SAMPLEFORMAT_IEEEFP:
            return samples && planar && (bits == 16 || bits == 32 || bits == 64);
        default:
            return false;
    }
}

const char* PhotometricName(uint16_t photometric) {
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            return "grey";
        case PHOTOMETRIC_RGB:
            return "RGB";
        case PHOTOMETRIC_PALETTE:
            return "palette";
        case PHOTOMETRIC_SEPARATED:
            return "CMYK";
        case PHOTOMETRIC_YCBCR:
            return "YCbCr";
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB:
            return "Lab";
        default:
            return nullptr;
    }
}

// Why a page that libtiff's RGBA conversion refuses with `message` is not
// read. "Sorry" is how libtiff says a layout is beyond it: the reason names
// the samples. Anything else (a needed tag missing) is damage.
std::string LayoutRefusal(const PageTags& tags, const char* message) {
    if (std::strncmp(message, "Sorry", 5) != 0) {
        return std::string(kCorrupted) + " " + message;
    }
    const uint16_t bits = tags.bitsPerSample;
    const bool usualDepth = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
    const std::string depth = std::to_string(bits) + "-bit";
    if (!usualDepth || tags.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        return "TIFF with " + depth + SampleKind(tags.sampleFormat) + " samples is not supported";
    }
    const char* name = PhotometricName(tags.photometric);
    const std::string kind =
        name != nullptr ? name : "photometric " + std::to_string(tags.photometric);
    return "TIFF with " + depth + " " + kind + " samples is not supported";
}

// Image depth of the strip route, or 24 for the RGBA route. Only bilevel,
// 8-bit grey and 4/8-bit palette rows are DIB rows as they stand; every other
// layout would come out as garbage if copied, so libtiff converts it.
uint16_t ChooseDepth(const PageTags& tags) {
    if (tags.samplesPerPixel == 1) {
        const uint16_t bits = tags.bitsPerSample;
        const bool grey = tags.photometric == PHOTOMETRIC_MINISWHITE ||
                          tags.photometric == PHOTOMETRIC_MINISBLACK;
        if (grey && (bits == 1 || bits == 8)) {
            return bits;
        }
        if (tags.photometric == PHOTOMETRIC_PALETTE && (bits == 4 || bits == 8)) {
            return bits;
        }
    }
    return 24;
}

int32_t CountPages(TIFF* tif) {
    // A directory chain may loop back; a directory seen before ends the count.
    std::unordered_set<uint64_t> seen;
    uint32_t count = 0;
    while (count < kMaxPages && TIFFSetDirectory(tif, count) &&
           seen.insert(TIFFCurrentDirOffset(tif)).second) {
        ++count;
    }
    return static_cast<int32_t>(count);
}

// Rows of raster pixels, bottom row first, to blue, green, red image rows.
void StoreRgbaRows(const uint32_t* raster, uint32_t width, uint32_t rows, uint8_t* out,
                   int32_t rowBytes) {
    const uint32_t last = width - 1;
    for (uint32_t y = 0; y < rows; ++y, out += rowBytes) {
        const uint32_t* in = raster + uint64_t{y} * width;
        uint8_t* pixel = out;
        // Four bytes blue, green, red, 0 per store; the 0 lands on the next
        // pixel's first byte, which the next store writes again.
        for (uint32_t x = 0; x < last; ++x, pixel += 3) {
            const uint32_t bgr = TIFFGetB(in[x]) | (TIFFGetG(in[x]) << 8) | (TIFFGetR(in[x]) << 16);
            std::memcpy(pixel, &bgr, 4);
        }
        // The last pixel may end the block: three single bytes.
        pixel[0] = static_cast<uint8_t>(TIFFGetB(in[last]));
        pixel[1] = static_cast<uint8_t>(TIFFGetG(in[last]));
        pixel[2] = static_cast<uint8_t>(TIFFGetR(in[last]));
    }
}

// The same rows with their alpha kept: libtiff's colours come premultiplied
// by it and go into the block divided out again, the alpha into `alpha`
// (rows width bytes apart).
void StoreRgbaRowsWithAlpha(const uint32_t* raster, uint32_t width, uint32_t rows, uint8_t* out,
                            int32_t rowBytes, uint8_t* alpha) {
    const auto straight = [](uint32_t colour, uint32_t a) {
        return static_cast<uint8_t>(a == 0 ? 0
                                           : std::min<uint32_t>(255, (colour * 255 + a / 2) / a));
    };
    for (uint32_t y = 0; y < rows; ++y, out += rowBytes, alpha += width) {
        const uint32_t* in = raster + uint64_t{y} * width;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t a = TIFFGetA(in[x]);
            out[3 * x] = straight(TIFFGetB(in[x]), a);
            out[3 * x + 1] = straight(TIFFGetG(in[x]), a);
            out[3 * x + 2] = straight(TIFFGetR(in[x]), a);
            alpha[x] = static_cast<uint8_t>(a);
        }
    }
}

// libtiff's RGBA conversion of the current page, bottom row first, as
// TIFFReadRGBAImage does it with stop-on-error.
class CRgbaConversion {
public:
    explicit CRgbaConversion(TIFF* tif) {
        m_started =
            TIFFRGBAImageOK(tif, m_message) && TIFFRGBAImageBegin(&m_rgba, tif, 1, m_message);
    }
    ~CRgbaConversion() {
        if (m_started) {
            TIFFRGBAImageEnd(&m_rgba);
        }
    }
    CRgbaConversion(const CRgbaConversion&) = delete;
    CRgbaConversion& operator=(const CRgbaConversion&) = delete;

    bool Started() const { return m_started; }
    // Whether the page has an alpha sample, which the conversion carries.
    bool HasAlpha() const { return m_started && m_rgba.alpha != 0; }
    // Why libtiff would not start.
    const char* Message() const { return m_message; }

    // Whether file rows run top to bottom, so that libtiff turns each band
    // upside down into its raster.
    bool FlipsBands() const {
        switch (m_rgba.orientation) {
            case ORIENTATION_TOPLEFT:
            case ORIENTATION_TOPRIGHT:
            case ORIENTATION_LEFTTOP:
            case ORIENTATION_RIGHTTOP:
                return true;
            default:
                return false;
        }
    }

    // File rows first .. first + rows - 1 into a raster of width x rows
    // pixels, bottom row first.
    bool Read(uint32_t first, uint32_t width, uint32_t rows, uint32_t* raster) {
        m_rgba.row_offset = static_cast<int>(first);
        m_rgba.col_offset = 0;
        return TIFFRGBAImageGet(&m_rgba, raster, width, rows) != 0;
    }

private:
    TIFFRGBAImage m_rgba{};
    bool m_started = false;
    char m_message[1024] = "";
};

// Rows converted at a time: whole strips or tile rows, about a megabyte of
// raster, so that the raster stays in cache and each strip is decoded once.
uint32_t BandRows(TIFF* tif, const PageTags& tags) {
    uint32_t unit = tags.rowsPerStrip;
    if (TIFFIsTiled(tif) && !TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit)) {
        unit = 0;
    }
    if (unit == 0 || unit >= tags.length) {
        return tags.length;
    }
    const uint64_t wanted = std::max<uint64_t>(1, (uint64_t{1} << 20) / (uint64_t{4} * tags.width));
    return static_cast<uint32_t>(
        std::min<uint64_t>((wanted + unit - 1) / unit * unit, tags.length));
}

void ReadRgba(TIFF* tif, const PageTags& tags, CRgbaConversion& conversion, CRasterImage& image,
              const CTiffReport& report) {
    const uint32_t bandRows = BandRows(tif, tags);
    uint64_t pixels = 0;
    TiffBuffer<uint32_t> raster;
    if (CheckedMul(tags.width, bandRows, &pixels)) {
        raster = TiffAlloc<uint32_t>(pixels);
    }
    if (!raster) {
        Fail(kNoRaster);
    }
    const uint32_t length = tags.length;
    for (uint32_t first = 0; first < length; first += bandRows) {
        const uint32_t rows = std::min(bandRows, length - first);
        if (!conversion.Read(first, tags.width, rows, raster.get())) {
            FailCorrupted(report);
        }
        // Where the band sits in the whole bottom-up raster, which is the
        // block's row order.
        const uint32_t bottom = conversion.FlipsBands() ? length - first - rows : first;
        uint8_t* out = image.m_info.pBits + int64_t{bottom} * image.m_info.rowBytes;
        if (image.HasAlpha()) {
            StoreRgbaRowsWithAlpha(raster.get(), tags.width, rows, out, image.m_info.rowBytes,
                                   image.m_alpha.data() + uint64_t{bottom} * tags.width);
        } else {
            StoreRgbaRows(raster.get(), tags.width, rows, out, image.m_info.rowBytes);
        }
    }
}

// IEEE half precision to single.
float HalfToFloat(uint16_t half) {
    const int exponent = (half >> 10) & 0x1F;
    const float mantissa = static_cast<float>(half & 0x3FF);
    float magnitude = 0;
    if (exponent == 0) {
        magnitude = std::ldexp(mantissa, -24);
    } else if (exponent == 31) {
        magnitude = mantissa == 0 ? std::numeric_limits<float>::infinity()
                                  : std::numeric_limits<float>::quiet_NaN();
    } else {
        magnitude = std::ldexp(mantissa + 1024, exponent - 25);
    }
    return (half & 0x8000) != 0 ? -magnitude : magnitude;
}

// Floating point as 0.0 (black) to 1.0 (white); outside values are clipped,
// NaN is black.
uint8_t FloatLevel(double value) {
    if (!(value > 0)) {
        return 0;
    }
    return value >= 1 ? 255 : static_cast<uint8_t>(value * 255 + 0.5);
}

// Sample i of a row decoded by libtiff, as 8 bits. Whole-byte samples (8,
// 16, 24 or 32 bits) are bits / 8 bytes in the machine's byte order (libtiff
// swaps them); others are packed, most significant bits first. Either way
// sample i ends within the first (i + 1) * bits bits of the row.
uint8_t DeepSample(const uint8_t* row, uint64_t i, const PageTags& tags) {
    const uint16_t bits = tags.bitsPerSample;
    if (tags.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        if (bits == 16) {
            uint16_t half;
            std::memcpy(&half, row + 2 * i, 2);
            return FloatLevel(HalfToFloat(half));
        }
        if (bits == 32) {
            float value;
            std::memcpy(&value, row + 4 * i, 4);
            return FloatLevel(value);
        }
        double value;
        std::memcpy(&value, row + 8 * i, 8);
        return FloatLevel(value);
    }
    uint64_t value = 0;
    if (bits % 8 != 0) {
        // Packed: up to 32 bits starting inside a byte span at most 5 bytes.
        const uint64_t first = i * bits;
        const unsigned end = static_cast<unsigned>(first % 8) + bits;
        const uint8_t* p = row + first / 8;
        for (unsigned b = 0; b < (end + 7) / 8; ++b) {
            value = (value << 8) | p[b];
        }
        value = (value >> ((8 - end % 8) % 8)) & ((uint64_t{1} << bits) - 1);
    } else {
        const unsigned size = bits / 8;
        const uint8_t* p = row + i * size;
        for (unsigned b = 0; b < size; ++b) {
            const unsigned byte = std::endian::native == std::endian::little ? size - 1 - b : b;
            value = (value << 8) | p[byte];
        }
    }
    const uint64_t max = (uint64_t{1} << bits) - 1;
    // Scaled with rounding, so that full scale is 255 (value * 255 < 2^40).
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

// One decoded row (or part of one) of `columns` pixels from column x0 into
// the image row: every channel, or only `plane` of separate planes. Grey
// fills blue, green and red; extra samples (alpha) are left out. CMYK goes
// through its profile.
void StoreDeepRow(const uint8_t* in, uint32_t x0, uint32_t columns, int plane, const PageTags& tags,
                  const CmykToSrgb* cmyk, uint8_t* out) {
    if (cmyk != nullptr) {
        ConvertCmykRow(cmyk, in, out + uint64_t{x0} * 3, columns);
        return;
    }
    const bool grey = IsGrey(tags.photometric);
    const bool separate = tags.planar == PLANARCONFIG_SEPARATE;
    const uint32_t stride = separate ? 1 : tags.samplesPerPixel;
    for (uint32_t c = 0; c < columns; ++c) {
        uint8_t* bgr = out + uint64_t{x0 + c} * 3;
        const uint64_t first = uint64_t{c} * stride;
        if (grey) {
            uint8_t level = DeepSample(in, first, tags);
            if (tags.photometric == PHOTOMETRIC_MINISWHITE) {
                level = static_cast<uint8_t>(255 - level);
            }
            bgr[0] = bgr[1] = bgr[2] = level;
        } else if (separate) {
            bgr[2 - plane] = DeepSample(in, first, tags);
        } else {
            for (int channel = 0; channel < 3; ++channel) {
                bgr[2 - channel] = DeepSample(in, first + channel, tags);
            }
        }
    }
}

// Deep samples, strip by strip through libtiff's scanline reader (which holds
// one compressed strip, not the decoded one) or tile by tile.
void ReadDeep(TIFF* tif, const PageTags& tags, const CmykToSrgb* cmyk, CRasterImage& image,
              const CTiffReport& report) {
    const int planes =
        tags.planar == PLANARCONFIG_SEPARATE ? (IsGrey(tags.photometric) ? 1 : 3) : 1;
    const auto imageRow = [&](uint32_t fileRow) {
        return image.m_info.pBits + int64_t{tags.length - 1 - fileRow} * image.m_info.rowBytes;
    };
    if (!TIFFIsTiled(tif)) {
        TiffBuffer<uint8_t> line = TiffAlloc<uint8_t>(TIFFScanlineSize64(tif));
        if (!line) {
            Fail(kNoStrip);
        }
        for (int plane = 0; plane < planes; ++plane) {
            for (uint32_t row = 0; row < tags.length; ++row) {
                if (TIFFReadScanline(tif, line.get(), row, static_cast<uint16_t>(plane)) == -1) {
                    FailCorrupted(report);
                }
                StoreDeepRow(line.get(), 0, tags.width, plane, tags, cmyk, imageRow(row));
            }
        }
        return;
    }
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    const tmsize_t tileBytes = TIFFTileSize(tif);
    const uint64_t rowBytes = TIFFTileRowSize64(tif);
    if (tileWidth == 0 || tileLength == 0 || tileBytes <= 0 || rowBytes == 0) {
        FailCorrupted(report);
    }
    // Tiles are multiples of 16 pixels; one beyond that past the page's edge
    // is a buffer the page does not need.
    if (tileWidth > uint64_t{tags.width} + 15 || tileLength > uint64_t{tags.length} + 15) {
        Fail("TIFF tiles larger than the page are not supported");
    }
    TiffBuffer<uint8_t> tile = TiffAlloc<uint8_t>(static_cast<uint64_t>(tileBytes));
    if (!tile) {
        Fail(kNoStrip);
    }
    for (int plane = 0; plane < planes; ++plane) {
        for (uint32_t y0 = 0; y0 < tags.length; y0 += tileLength) {
            for (uint32_t x0 = 0; x0 < tags.width; x0 += tileWidth) {
                const uint32_t index =
                    TIFFComputeTile(tif, x0, y0, 0, static_cast<uint16_t>(plane));
                if (TIFFReadEncodedTile(tif, index, tile.get(), tileBytes) == -1) {
                    FailCorrupted(report);
                }
                const uint32_t rows = std::min(tileLength, tags.length - y0);
                const uint32_t columns = std::min(tileWidth, tags.width - x0);
                for (uint32_t r = 0; r < rows; ++r) {
                    StoreDeepRow(tile.get() + r * rowBytes, x0, columns, plane, tags, cmyk,
                                 imageRow(y0 + r));
                }
            }
        }
    }
}

uint8_t ColorMapComponent(uint16_t value, bool sixteenBit) {
    return static_cast<uint8_t>(sixteenBit ? uint32_t{value} * 255 / 65535 : value & 0xFF);
}

void FillPalette(TIFF* tif, const PageTags& tags, RGBQUAD* table) {
    const bool bilevel = tags.bitsPerSample == 1;
    switch (tags.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: {
            const bool white = tags.photometric == PHOTOMETRIC_MINISWHITE;
            const int entries = bilevel ? 2 : 256;
            for (int i = 0; i < entries; ++i) {
                const int level = bilevel ? i * 255 : i;
                const auto v = static_cast<uint8_t>(white ? 255 - level : level);
                table[i] = RGBQUAD{v, v, v, 0};
            }
            break;
        }
        case PHOTOMETRIC_PALETTE: {
            uint16_t* red = nullptr;
            uint16_t* green = nullptr;
            uint16_t* blue = nullptr;
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
                break;
            }
            // The strip route takes palettes of 4 or 8 bits only.
            const uint32_t entries = std::min(1u << tags.bitsPerSample, 256u);
            bool sixteenBit = false;
            for (uint32_t i = 0; i < entries; ++i) {
                sixteenBit = sixteenBit || red[i] > 255 || green[i] > 255 || blue[i] > 255;
            }
            for (uint32_t i = 0; i < entries; ++i) {
                table[i] = RGBQUAD{ColorMapComponent(blue[i], sixteenBit),
                                   ColorMapComponent(green[i], sixteenBit),
                                   ColorMapComponent(red[i], sixteenBit), 0};
            }
            break;
        }
        default:
            break;
    }
}

void ReadStrips(TIFF* tif, const PageTags& tags, CRasterImage& image, const CTiffReport& report) {
    std::unique_ptr<RGBQUAD[]> table(new (std::nothrow) RGBQUAD[256]());
    if (!table) {
        Fail(kNoPalette);
    }
    FillPalette(tif, tags, table.get());
    image.SetPaletteQuads(table.get(), static_cast<int32_t>(image.m_header.biClrUsed));
    table.reset();

    // One sample per pixel of at most 8 bits: a file row never outgrows rowBytes.
    const uint64_t fileRowBytes =
        (uint64_t{tags.samplesPerPixel} * tags.bitsPerSample * tags.width + 7) / 8;
    const tmsize_t stripSize = TIFFStripSize(tif);
    if (fileRowBytes > uint64_t(image.m_info.rowBytes) || stripSize <= 0 ||
        tags.rowsPerStrip == 0) {
        Fail(kCorrupted);
    }
    TiffBuffer<uint8_t> strip = TiffAlloc<uint8_t>(static_cast<uint64_t>(stripSize));
    if (!strip) {
        Fail(kNoStrip);
    }
    std::memset(strip.get(), 0, static_cast<size_t>(stripSize));

    const uint32_t length = tags.length;
    for (uint64_t row = 0; row < length; row += tags.rowsPerStrip) {
        const uint64_t rows = std::min<uint64_t>(tags.rowsPerStrip, length - row);
        const uint64_t bytes = rows * fileRowBytes;
        if (bytes > uint64_t(stripSize)) {
            Fail(kCorrupted);
        }
        const uint32_t index = TIFFComputeStrip(tif, static_cast<uint32_t>(row), 0);
        if (TIFFReadEncodedStrip(tif, index, strip.get(), static_cast<tmsize_t>(bytes)) == -1) {
            FailCorrupted(report);
        }
        for (uint64_t k = 0; k < rows; ++k) {
            const uint64_t imageRow = length - 1 - (row + k);
            std::memcpy(image.m_info.pBits + imageRow * image.m_info.rowBytes,
                        strip.get() + k * fileRowBytes, fileRowBytes);
        }
    }
}

// The turn still owed to the block. libtiff's RGBA conversion already undoes
// the flips of every orientation (5 to 8 as 1 to 4), which leaves a transpose
// or transverse for those; strips are copied as stored.
uint16_t RemainingOrientation(uint16_t orientation, bool rgbaRoute) {
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) {
        return ORIENTATION_TOPLEFT;
    }
    if (!rgbaRoute) {
        return orientation;
    }
    switch (orientation) {
        case ORIENTATION_LEFTTOP:
        case ORIENTATION_RIGHTBOT:
            return ORIENTATION_LEFTTOP;
        case ORIENTATION_RIGHTTOP:
        case ORIENTATION_LEFTBOT:
            return ORIENTATION_RIGHTBOT;
        default:
            return ORIENTATION_TOPLEFT;
    }
}

// Metadata that a kept EXIF block would carry includes the orientation. The
// block is made from the page's own tags (tiff_exif.h), read where they lie
// in the file.
void KeepMetadata(TIFF* tif, bool rgbaRoute, const LoadOptions& options, CRasterImage& image) {
    uint16_t orientation = ORIENTATION_TOPLEFT;
    if (options.wantOrientation || options.wantMetadata) {
        TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    }
    image.m_orientation = RemainingOrientation(orientation, rgbaRoute);
    uint32_t length = 0;
    const uint8_t* profile = nullptr;
    if (options.wantMetadata && TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &profile) &&
        profile != nullptr && length <= kMaxIccProfileBytes) {
        try {
            image.m_iccProfile.assign(profile, profile + length);
        } catch (const std::bad_alloc&) {
            image.m_iccProfile.clear();  // metadata is the first thing to give up
        }
    }
    if (options.wantMetadata) {
        image.m_exif = ReadTiffPageExif(TIFFFileno(tif), TIFFCurrentDirOffset(tif));
    }
}

// The bytes of one strip or tile of every plane, which libtiff decodes
// into a buffer of that size.
uint64_t StripBytes(TIFF* tif, const PageTags& tags) {
    uint32_t across = tags.width;
    uint32_t down = std::min(tags.rowsPerStrip, tags.length);
    if (TIFFIsTiled(tif) && (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &across) ||
                             !TIFFGetField(tif, TIFFTAG_TILELENGTH, &down))) {
        return 0;
    }
    // 16-bit counts: the bits of a pixel stay below 2^32.
    const uint64_t pixelBits = uint64_t{tags.samplesPerPixel} * tags.bitsPerSample;
    const uint64_t rowBytes = BytesOf(across, pixelBits) / 8 + 1;
    return BytesOf(rowBytes, down);
}

// What the page's stored strips or tiles keep resident while they are
// read: from a mapped file all of them, otherwise the largest, which
// libtiff reads whole into a buffer of its own before decoding it.
uint64_t StoredStripBytes(TIFF* tif, bool mapped) {
    const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t bytes = 0;
    for (uint32_t index = 0; index < count; ++index) {
        const uint64_t stored = TIFFGetStrileByteCount(tif, index);
        bytes = mapped ? SumBytes({bytes, stored}) : std::max(bytes, stored);
    }
    return bytes;
}

// What a page holds while it is read: the block, one strip or tile decoded,
// the stored strips StoredStripBytes counts, and on the RGBA route a band of
// 4-byte pixels, on the deep route a copy of one row or tile (no larger than
// a strip or tile).
uint64_t PageBytes(TIFF* tif, const PageTags& tags, uint16_t depth, bool deep, bool mapped) {
    const uint64_t ownBuffer = deep          ? StripBytes(tif, tags)
                               : depth == 24 ? BytesOf(BytesOf(tags.width, BandRows(tif, tags)), 4)
                                             : 0;
    return SumBytes({BlockBytes(tags.width, tags.length, depth), StripBytes(tif, tags),
                     StoredStripBytes(tif, mapped), ownBuffer});
}

struct CmykCloser {
    void operator()(CmykToSrgb* conversion) const { CloseCmykToSrgb(conversion); }
};
using CmykConversion = std::unique_ptr<CmykToSrgb, CmykCloser>;

// The conversion of an 8-bit, four-ink CMYK page through its own CMYK
// profile, when asked; libtiff's RGBA conversion knows only the formula.
CmykConversion PageCmykConversion(TIFF* tif, const PageTags& tags, const LoadOptions& options) {
    uint16_t inkSet = INKSET_CMYK;
    TIFFGetField(tif, TIFFTAG_INKSET, &inkSet);
    uint32_t length = 0;
    const uint8_t* profile = nullptr;
    if (!options.cmykToSrgb || tags.photometric != PHOTOMETRIC_SEPARATED || inkSet != INKSET_CMYK ||
        tags.samplesPerPixel != 4 || tags.bitsPerSample != 8 ||
        tags.sampleFormat != SAMPLEFORMAT_UINT || tags.planar != PLANARCONFIG_CONTIG ||
        !TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &profile) || profile == nullptr ||
        length > kMaxIccProfileBytes) {
        return nullptr;
    }
    return CmykConversion(OpenCmykToSrgb(std::vector<uint8_t>(profile, profile + length), false));
}

void ReadPage(const char* file, const LoadOptions& loadOptions, CRasterImage& image,
              CTiffReport& report) {
    const auto options = ReportingOptions(report, loadOptions.maxMemory);
    // Compressed strips are read one at a time into libtiff's own buffer
    // (counted in PageBytes); from a mapped file every page of them read
    // would stay resident besides. Uncompressed strips are copied out of
    // the map as before, and the map's pages counted.
    TiffHandle tif(options ? TIFFOpenExt(file, "rbm", options.get()) : nullptr);
    if (!tif) {
        Fail(kOpenFailed);
    }
    image.m_info.frameCount = CountPages(tif.get());
    const int32_t page = image.m_info.frameIndex;
    if (page < 0 || page >= image.m_info.frameCount ||
        !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page))) {
        Fail(kNoPage);
    }
    if (loadOptions.metadataOnly) {
        KeepMetadata(tif.get(), false, loadOptions, image);  // the tag's turn: no block is read
        return;
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_NONE) {
        tif.reset(TIFFOpenExt(file, "rb", options.get()));
        if (!tif || !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page))) {
            Fail(kOpenFailed);
        }
    }
    const bool allFormats = loadOptions.allFormats;
    if (compression == COMPRESSION_LZW && !allFormats) {
        image.m_refusedWithoutAllFormats = true;
        Fail(kLzwRefused);
    }
    if (!TIFFIsCODECConfigured(compression)) {
        Fail(CompressionRefusal(compression));
    }
    const PageTags tags = ReadTags(tif.get());
    image.m_info.transparentIndex = -1;

    uint16_t depth = ChooseDepth(tags);
    if (depth != 24 && TIFFIsTiled(tif.get())) {
        // Strips are copied as they stand; tiles only libtiff's conversion reads.
        if (!allFormats) {
            image.m_refusedWithoutAllFormats = true;
            Fail("tiled TIFF with " + std::to_string(tags.bitsPerSample) + "-bit " +
                 (tags.photometric == PHOTOMETRIC_PALETTE ? "palette" : "grey") +
                 " samples is not supported");
        }
        depth = 24;
    }
    // Whether libtiff's RGBA conversion takes the page, asked before any
    // allocation; the deep samples it leaves are read here with allFormats.
    std::optional<CRgbaConversion> conversion;
    const CmykConversion cmyk = PageCmykConversion(tif.get(), tags, loadOptions);
    bool deep = cmyk != nullptr;
    if (depth == 24 && !deep) {
        conversion.emplace(tif.get());
        if (!conversion->Started()) {
            deep = allFormats && IsDeepPage(tags);
            if (!deep) {
                image.m_refusedWithoutAllFormats =
                    IsDeepPage(tags) && tags.samplesPerPixel <= kMaxDeepSamples;
                Fail(LayoutRefusal(tags, conversion->Message()));
            }
            // Grey or RGB with a few extra samples; more would only make a
            // tiny file ask for huge row buffers.
            if (tags.samplesPerPixel > kMaxDeepSamples) {
                Fail("TIFF with " + std::to_string(tags.samplesPerPixel) +
                     " samples per pixel is not supported");
            }
        }
    }
    // Alpha is kept from the pages libtiff's conversion reads.
    const bool keepAlpha =
        !deep && conversion && KeepsFileAlpha(loadOptions, conversion->HasAlpha());
    if (!FitsDecodeLimit(image, loadOptions, tags.width, tags.length) ||
        !FitsMemoryLimit(
            image, loadOptions,
            SumBytes({PageBytes(tif.get(), tags, depth, deep, compression == COMPRESSION_NONE),
                      KeptAlphaBytes(keepAlpha, tags.width, tags.length)})) ||
        image.CreateForFile(tags.width, tags.length, depth) == nullptr ||
        (keepAlpha && !MakePixelAlpha(image))) {
        Fail(std::string());
    }
    if (deep) {
        ReadDeep(tif.get(), tags, cmyk.get(), image, report);
    } else if (depth == 24) {
        ReadRgba(tif.get(), tags, *conversion, image, report);
    } else {
        ReadStrips(tif.get(), tags, image, report);
    }
    // Deep rows are copied as stored, as strips are.
    KeepMetadata(tif.get(), depth == 24 && !deep, loadOptions, image);
    if (cmyk) {
        image.m_iccProfile.clear();  // the pixels are sRGB now, which untagged means
    }
}

// Colour map arrays of the writer: red, green, blue, 256 entries each.
struct ColorMap {
    TiffBuffer<uint16_t> channel[3];
};

bool BuildColorMap(const CRasterImage& image, ColorMap* map) {
    for (auto& channel : map->channel) {
        channel = TiffAlloc<uint16_t>(256);
        if (!channel) {
            return false;
        }
        std::fill_n(channel.get(), 256, uint16_t{0});
    }
    const RGBQUAD* palette = image.GetPalette();
    const uint32_t entries = std::min(image.m_header.biClrUsed, 256u);
    for (uint32_t i = 0; i < entries; ++i) {
        map->channel[0][i] = static_cast<uint16_t>(257 * palette[i].rgbRed);
        map->channel[1][i] = static_cast<uint16_t>(257 * palette[i].rgbGreen);
        map->channel[2][i] = static_cast<uint16_t>(257 * palette[i].rgbBlue);
    }
    return true;
}

uint16_t CompressionFor(uint16_t bitCount) {
    switch (bitCount) {
        case 1:
            return COMPRESSION_CCITTFAX4;
        case 4:
            return COMPRESSION_NONE;
        default:
            return COMPRESSION_PACKBITS;
    }
}

}  // namespace

bool CRasterImageTIF::LoadFile(const char* path, const LoadOptions& options) {
    CTiffReport report{this};
    try {
        ReadPage(UsePath(path), options, *this, report);
        return true;
    } catch (const TiffFailure& failure) {
        if (!failure.text.empty()) {  // empty: the reason is already in errorText
            SetErrorText(failure.text.c_str());
        }
    } catch (const std::bad_alloc&) {
        SetErrorText("out of memory for the TIFF page");
    }
    return false;
}

bool CRasterImageTIF::SaveFile(const char* path) {
    const char* file = UsePath(path);
    if (!IsValid()) {
        return false;
    }
    const bool trueColour = m_header.biBitCount == 24;
    const int32_t width = m_header.biWidth;
    const int32_t height = m_header.biHeight;
    const int32_t rowBytes = m_info.rowBytes;

    // Every buffer exists before the file does, so a lack of memory leaves no
    // half-written file behind.
    ColorMap colorMap;
    std::unique_ptr<uint8_t[]> swapped;
    if (trueColour) {
        swapped.reset(new (std::nothrow) uint8_t[rowBytes]);
        if (!swapped) {
            return false;
        }
    } else if (GetPalette() == nullptr || !BuildColorMap(*this, &colorMap)) {
        return false;
    }

    CTiffReport report{this};
    const auto options = ReportingOptions(report);
    if (!options) {
        SetErrorText("out of memory for the TIFF library");
        return false;
    }
    // Our own descriptor, so that the errno of a failed write and the result
    // of the close are not lost.
    CTiffDescriptor descriptor;
    descriptor.fd = ::open(file, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor.fd < 0) {
        return false;
    }
    // "b": big-endian, the file starts "MM".
    TiffHandle tif = OpenOnDescriptor(file, "wb", descriptor, options.get());
    if (!tif) {
        ::close(descriptor.fd);
        ReportWriteFailure(*this, report, descriptor);
        return false;
    }
    TIFF* out = tif.get();
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, trueColour ? 3 : 1);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, trueColour ? 8 : int{m_header.biBitCount});
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, trueColour ? PHOTOMETRIC_RGB : PHOTOMETRIC_PALETTE);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, uint32_t{1});
    TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(out, TIFFTAG_XRESOLUTION, 72.0);
    TIFFSetField(out, TIFFTAG_YRESOLUTION, 72.0);
    TIFFSetField(out, TIFFTAG_SUBFILETYPE, uint32_t{0});
    if (!trueColour) {
        TIFFSetField(out, TIFFTAG_COLORMAP, colorMap.channel[0].get(), colorMap.channel[1].get(),
                     colorMap.channel[2].get());
    }
    TIFFSetField(out, TIFFTAG_COMPRESSION,
                 trueColour ? COMPRESSION_PACKBITS : CompressionFor(m_header.biBitCount));

    // A failed write (a full disk) must not count as a saved file.
    bool written = true;
    for (int32_t r = 0; r < height && written; ++r) {
        uint8_t* row = m_info.pBits + int64_t{height - 1 - r} * rowBytes;
        if (trueColour) {
            std::memcpy(swapped.get(), row, static_cast<size_t>(rowBytes));
            SwapRedBlue(swapped.get(), 3 * width);
            row = swapped.get();
        }
        written = TIFFWriteScanline(out, row, static_cast<uint32_t>(r), 0) != -1;
    }
    written = TIFFFlush(out) != 0 && written;
    tif.reset();  // closes the descriptor, whose result counts too
    if (written && descriptor.ioError == 0) {
        return true;
    }
    ReportWriteFailure(*this, report, descriptor);
    return false;
}
