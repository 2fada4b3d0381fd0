#include "codecs/raw.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <libexif/exif-data.h>
#include <libraw/libraw.h>

#include "codecs/library_pixels.h"
#include "image/decode_limit.h"
#include "image/metadata.h"

namespace {

// LibRaw's flip (dcraw's bits: 1 mirror, 2 flip, 4 transpose) as the EXIF
// orientation that turns the stored picture upright.
uint16_t OrientationOfFlip(int flip) {
    static constexpr uint16_t kOrientation[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return kOrientation[flip & 7];
}

// What LibRaw reports while it reads the data, as the load's warnings.
struct DataErrors {
    bool cutShort = false;
    bool damaged = false;
};

void NoteDataError(void* data, const char* /*file*/, const int offset) {
    DataErrors& errors = *static_cast<DataErrors*>(data);
    (offset < 0 ? errors.cutShort : errors.damaged) = true;
}

void IgnoreMemoryError(void* /*data*/, const char* /*file*/, const char* /*where*/) {}

// The EXIF block made from what LibRaw read of the file's metadata.
class ExifBuilder {
public:
    ExifBuilder() : m_data(exif_data_new()) {
        if (m_data != nullptr) {
            exif_data_set_byte_order(m_data, EXIF_BYTE_ORDER_INTEL);
        }
    }
    ~ExifBuilder() {
        if (m_data != nullptr) {
            exif_data_unref(m_data);
        }
    }
    ExifBuilder(const ExifBuilder&) = delete;
    ExifBuilder& operator=(const ExifBuilder&) = delete;

    void Text(ExifIfd ifd, ExifTag tag, const char* text) {
        const size_t length = strnlen(text, 255);
        if (length == 0) {
            return;
        }
        if (unsigned char* bytes = Add(ifd, tag, EXIF_FORMAT_ASCII, length + 1)) {
            std::memcpy(bytes, text, length);
            bytes[length] = 0;
        }
    }
    void Short(ExifIfd ifd, ExifTag tag, uint16_t value) {
        if (unsigned char* bytes = Add(ifd, tag, EXIF_FORMAT_SHORT, 1)) {
            exif_set_short(bytes, EXIF_BYTE_ORDER_INTEL, value);
        }
    }
    void Bytes(ExifIfd ifd, ExifTag tag, std::initializer_list<uint8_t> values) {
        if (unsigned char* bytes = Add(ifd, tag, EXIF_FORMAT_BYTE, values.size())) {
            std::copy(values.begin(), values.end(), bytes);
        }
    }
    // Values as rationals over `denominator`, left out when not finite and
    // positive (or zero where `zeroKept`).
    void Rationals(ExifIfd ifd, ExifTag tag, const float* values, unsigned count,
                   uint32_t denominator, bool zeroKept = false) {
        for (unsigned i = 0; i < count; ++i) {
            const double scaled = double(values[i]) * denominator;
            if (!std::isfinite(scaled) || scaled < 0 || scaled > 4e9 ||
                (scaled == 0 && !zeroKept)) {
                return;
            }
        }
        unsigned char* bytes = Add(ifd, tag, EXIF_FORMAT_RATIONAL, count);
        for (unsigned i = 0; bytes != nullptr && i < count; ++i) {
            const ExifRational value{uint32_t(std::lround(double(values[i]) * denominator)),
                                     denominator};
            exif_set_rational(bytes + 8 * i, EXIF_BYTE_ORDER_INTEL, value);
        }
    }
    // An exposure time: 1/N below a second.
    void ExposureTime(float seconds) {
        if (!std::isfinite(seconds) || seconds <= 0 || seconds > 1e6F) {
            return;
        }
        const ExifRational value =
            seconds < 1 ? ExifRational{1, uint32_t(std::lround(1 / double(seconds)))}
                        : ExifRational{uint32_t(std::lround(double(seconds) * 10)), 10};
        if (unsigned char* bytes =
                Add(EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, EXIF_FORMAT_RATIONAL, 1)) {
            exif_set_rational(bytes, EXIF_BYTE_ORDER_INTEL, value);
        }
    }

    std::vector<uint8_t> Save() {
        std::vector<uint8_t> block;
        unsigned char* saved = nullptr;
        unsigned int size = 0;
        if (m_data != nullptr && m_added) {
            exif_data_save_data(m_data, &saved, &size);
        }
        if (saved != nullptr && size <= kMaxExifBytes) {
            block.assign(saved, saved + size);
        }
        std::free(saved);
        return block;
    }

private:
    // A new entry's value bytes, or null when it cannot be had.
    unsigned char* Add(ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components) {
        if (m_data == nullptr) {
            return nullptr;
        }
        ExifMem* memory = exif_mem_new_default();
        ExifEntry* entry = exif_entry_new_mem(memory);
        const unsigned size = exif_format_get_size(format) * unsigned(components);
        unsigned char* bytes =
            entry != nullptr ? static_cast<unsigned char*>(exif_mem_alloc(memory, size)) : nullptr;
        exif_mem_unref(memory);
        if (bytes == nullptr) {
            if (entry != nullptr) {
                exif_entry_unref(entry);
            }
            return nullptr;
        }
        entry->data = bytes;
        entry->size = size;
        entry->tag = tag;
        entry->format = format;
        entry->components = components;
        exif_content_add_entry(m_data->ifd[ifd], entry);
        exif_entry_unref(entry);
        m_added = true;
        return bytes;
    }

    ExifData* m_data;
    bool m_added = false;
};

std::vector<uint8_t> MakeExif(const libraw_data_t& data, uint16_t orientation) {
    ExifBuilder exif;
    exif.Text(EXIF_IFD_0, EXIF_TAG_MAKE, data.idata.make);
    exif.Text(EXIF_IFD_0, EXIF_TAG_MODEL, data.idata.model);
    exif.Short(EXIF_IFD_0, EXIF_TAG_ORIENTATION, orientation);
    // LibRaw reads the camera's clock as local time, as a JPEG's block
    // states it.
    const time_t stamp = data.other.timestamp;
    std::tm local{};
    char text[32];
    if (stamp > 0 && localtime_r(&stamp, &local) != nullptr &&
        std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local) == 19) {
        exif.Text(EXIF_IFD_0, EXIF_TAG_DATE_TIME, text);
        exif.Text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, text);
    }
    exif.ExposureTime(data.other.shutter);
    exif.Rationals(EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, &data.other.aperture, 1, 10);
    const float iso = data.other.iso_speed;
    if (std::isfinite(iso) && iso >= 1 && iso <= 65535) {
        exif.Short(EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, uint16_t(std::lround(iso)));
    }
    exif.Rationals(EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, &data.other.focal_len, 1, 10);
    const libraw_gps_info_t& gps = data.other.parsed_gps;
    if (gps.gpsparsed != 0 && (gps.latref == 'N' || gps.latref == 'S') &&
        (gps.longref == 'E' || gps.longref == 'W')) {
        const char latitudeRef[2] = {gps.latref, 0};
        const char longitudeRef[2] = {gps.longref, 0};
        exif.Bytes(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_VERSION_ID), {2, 2, 0, 0});
        exif.Text(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF), latitudeRef);
        exif.Rationals(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE), gps.latitude, 3,
                       10000, true);
        exif.Text(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF), longitudeRef);
        exif.Rationals(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE), gps.longitude, 3,
                       10000, true);
        exif.Bytes(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_ALTITUDE_REF),
                   {uint8_t(gps.altref != 0 ? 1 : 0)});
        exif.Rationals(EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_ALTITUDE), &gps.altitude, 1,
                       100, true);
    }
    return exif.Save();
}

// Sets errorText from a LibRaw return code and returns true; false for none.
// A read past the end is the file's being cut short, whatever LibRaw calls it.
bool Failed(CRasterImage& image, int code, const DataErrors& errors) {
    if (code == LIBRAW_SUCCESS) {
        return false;
    }
    if (errors.cutShort) {
        image.SetErrorText("RAW file is cut short");
        return true;
    }
    std::string reason = libraw_strerror(code);
    if (!reason.empty()) {
        reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
    }
    image.SetErrorText(("RAW file not read: " + reason).c_str());
    return true;
}

// What LibRaw holds beside the pictures: the object with its tables and
// curves, and AHD interpolation's 26 bytes a pixel of a 512 x 512 tile on
// each of its OpenMP threads, one a core. The tiles are freed before the
// block is laid out, so the larger of the two counts.
constexpr uint64_t kLibRawBytes = uint64_t{8} << 20;
constexpr uint64_t kInterpolationTileBytes = 26 * 512 * 512;

// The developed picture's side along one axis, stretched as LibRaw stretches
// a sensor of non-square pixels.
uint64_t Stretched(uint64_t side, double aspect) {
    if (!std::isfinite(aspect) || aspect <= 0 || aspect * double(side) > 1e12) {
        return UINT64_MAX;
    }
    return uint64_t(std::ceil(aspect * double(side)));
}

}  // namespace

bool CRasterImageRAW::LoadFile(const char* path, const LoadOptions& options) {
    FILE* file = std::fopen(UsePath(path), "rb");
    return file != nullptr && Decode(file, options);
}

bool CRasterImageRAW::Decode(FILE* file, const LoadOptions& options) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeStream(*this, file, &bytes)) {
        return false;
    }
    if (bytes.empty()) {
        SetErrorText("RAW file is empty");
        return false;
    }
    std::unique_ptr<LibRaw> raw(new (std::nothrow) LibRaw(LIBRAW_OPIONS_NO_MEMERR_CALLBACK |
                                                          LIBRAW_OPIONS_NO_DATAERR_CALLBACK));
    if (raw == nullptr) {
        SetErrorText("out of memory");
        return false;
    }
    DataErrors errors;
    raw->set_dataerror_handler(&NoteDataError, &errors);
    raw->set_memerror_handler(&IgnoreMemoryError, nullptr);
    libraw_data_t& data = raw->imgdata;
    // LibRaw's limit on the sensor's data, a second guard beside ours.
    if (options.maxMemory != 0) {
        data.params.max_raw_memory_mb =
            unsigned(std::min<uint64_t>((options.maxMemory + (1 << 20) - 1) >> 20, UINT32_MAX));
    }
    if (Failed(*this, raw->open_buffer(bytes.data(), bytes.size()), errors)) {
        return false;
    }
    const uint16_t orientation = OrientationOfFlip(data.sizes.flip);
    // As the JPEG reader: the orientation comes with the metadata too, so a
    // kept block says what is left to turn.
    if (options.wantOrientation || options.wantMetadata) {
        m_orientation = orientation;
    }
    if (options.wantMetadata) {
        try {
            m_exif = MakeExif(data, orientation);
        } catch (const std::bad_alloc&) {
            m_exif.clear();  // metadata is the first thing to give up
        }
    }
    if (options.metadataOnly) {
        return true;
    }
    // The pixels stay as stored; the orientation says how to turn them.
    data.params.user_flip = 0;
    data.params.use_camera_wb = 1;
    data.params.output_bps = 8;
    data.params.output_color = 1;  // sRGB

    const libraw_image_sizes_t& sizes = data.sizes;
    if (sizes.width == 0 || sizes.height == 0 || sizes.raw_width == 0 || sizes.raw_height == 0) {
        SetErrorText("RAW file not read: no image size");
        return false;
    }
    const double aspect = data.sizes.pixel_aspect;
    const uint64_t width = aspect > 1 ? Stretched(sizes.width, aspect) : sizes.width;
    const uint64_t height = aspect < 1 ? Stretched(sizes.height, 1 / aspect) : sizes.height;
    DecodeSize wanted{};
    if (options.pickSize) {
        wanted = options.pickSize(int32_t(sizes.width), int32_t(sizes.height), orientation);
    }
    // A fit to at most half the sensor's size is developed at half size: one
    // pixel of each 2 x 2 block of photosites, without interpolation, a
    // quarter of the work and of the working picture.
    const bool half = data.idata.filters != 0 && wanted.minWidth > 0 && wanted.minHeight > 0 &&
                      uint64_t(wanted.minWidth) <= width / 2 &&
                      uint64_t(wanted.minHeight) <= height / 2;
    data.params.half_size = half ? 1 : 0;
    const uint64_t keptWidth = half ? (width + 1) / 2 : width;
    const uint64_t keptHeight = half ? (height + 1) / 2 : height;
    // The sensor's data: one 16-bit sample a photosite for a colour filter
    // array, four for other sensors.
    const uint64_t sampleBytes = data.idata.filters != 0 ? 2 : 8;
    const uint64_t rawBytes = BytesOf(BytesOf(sizes.raw_width, sizes.raw_height), sampleBytes);
    // The working picture of four 16-bit channels, at the developed size.
    const uint64_t workingBytes = BytesOf(BytesOf(keptWidth, keptHeight), 8);
    const uint64_t heldBytes = SumBytes({bytes.size(), rawBytes, workingBytes, kLibRawBytes});
    if (!FitsDecodeLimit(*this, options, width, height) ||
        !FitsMemoryLimit(
            *this, options,
            SumBytes({heldBytes, std::max(BlockBytes(keptWidth, keptHeight, 24),
                                          BytesOf(std::max(1U, std::thread::hardware_concurrency()),
                                                  kInterpolationTileBytes))}))) {
        return false;
    }
    if (Failed(*this, raw->unpack(), errors) || Failed(*this, raw->dcraw_process(), errors)) {
        return false;
    }
    int outWidth = 0;
    int outHeight = 0;
    int colors = 0;
    int bps = 0;
    raw->get_mem_image_format(&outWidth, &outHeight, &colors, &bps);
    // The picture LibRaw made is checked again: a layout it knows (a Fuji
    // sensor's turned grid) makes another size than the header's.
    const uint64_t outPixelsWide = uint64_t(std::max(outWidth, 0));
    const uint64_t outPixelsHigh = uint64_t(std::max(outHeight, 0));
    if (!FitsDecodeLimit(*this, options, outPixelsWide, outPixelsHigh) ||
        !FitsMemoryLimit(*this, options,
                         SumBytes({heldBytes, BlockBytes(outPixelsWide, outPixelsHigh, 24)}))) {
        return false;
    }
    if (colors != 3 || bps != 8) {
        SetErrorText("RAW file not read: not developed to 8-bit colour");
        return false;
    }
    if (CreateForFile(outWidth, outHeight, 24, BlockFill::kPixelsUnset) == nullptr) {
        return false;
    }
    uint8_t* bits = GetBits();
    // LibRaw writes top-down blue-green-red rows; the block is bottom-up.
    const size_t stride = (size_t(outWidth) * 3 + 3) & ~size_t{3};
    if (Failed(*this, raw->copy_mem_image(bits, int(stride), 1), errors)) {
        return false;
    }
    for (int32_t top = 0, bottom = outHeight - 1; top < bottom; ++top, --bottom) {
        uint8_t* upper = bits + size_t(top) * stride;
        std::swap_ranges(upper, upper + stride, bits + size_t(bottom) * stride);
    }
    if (errors.cutShort) {
        m_warnings.emplace_back("RAW file is cut short: its missing data is left black");
    } else if (errors.damaged || raw->error_count() != 0) {
        m_warnings.emplace_back("RAW data is damaged: the picture may show it");
    }
    return true;
}
