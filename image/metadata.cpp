/*
 * Reads the orientation and the date out of EXIF blocks, and decides what metadata a converted
 * picture keeps. Both readers and RewriteExif parse the raw bytes afresh through ParseExif, so no
 * libexif object outlives a call. CarryMetadata copies the source's metadata, drops what the
 * target format or the checks here do not allow, and has RewriteExif bring the EXIF block in line
 * with the new picture. What is lost from a format that could hold it is reported as a warning and
 * does not fail the conversion.
 */
#include "image/metadata.h"

#include <cstring>
#include <memory>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include "image/format_table.h"

namespace {

constexpr uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

// The ICC header's data colour space field, and the smallest valid profile
// (128-byte header and a tag count).
constexpr size_t kIccColourSpaceOffset = 16;
constexpr size_t kMinIccProfileBytes = 132;

struct ExifDataUnref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataUnref>;

struct ExifMemUnref {
    void operator()(ExifMem* mem) const { exif_mem_unref(mem); }
};
using ExifMemPtr = std::unique_ptr<ExifMem, ExifMemUnref>;

// Parsed as it stands: libexif's default of completing the block to the
// standard would add entries the source never had.
ExifDataPtr ParseExif(ExifMem* mem, const uint8_t* data, size_t size) {
    if (!IsExifBlock(data, size) || size > kMaxExifBytes) {
        return nullptr;
    }
    ExifDataPtr exif(exif_data_new_mem(mem));
    if (!exif) {
        return nullptr;
    }
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.get(), data, static_cast<unsigned int>(size));
    // exif_data_load_data returns nothing, so an entry in some directory is the sign that the
    // block could be read.
    for (const ExifContent* ifd : exif->ifd) {
        if (ifd->count > 0) {
            return exif;
        }
    }
    return nullptr;  // nothing readable in it
}

// A one-value SHORT or LONG entry; null for an entry of any other shape.
ExifEntry* NumberEntry(ExifContent* ifd, ExifTag tag) {
    ExifEntry* entry = exif_content_get_entry(ifd, tag);
    if (entry == nullptr || entry->components != 1 || entry->data == nullptr) {
        return nullptr;
    }
    // The size is checked against the format because the callers read or overwrite 2 or 4 bytes at
    // entry->data.
    if ((entry->format == EXIF_FORMAT_SHORT && entry->size >= 2) ||
        (entry->format == EXIF_FORMAT_LONG && entry->size >= 4)) {
        return entry;
    }
    return nullptr;
}

// Sets a present entry to value; one of another shape is removed, so no stale
// value survives. Values are JPEG sides, which fit in a SHORT.
void SetNumber(ExifContent* ifd, ExifTag tag, uint16_t value, ExifByteOrder order) {
    ExifEntry* entry = NumberEntry(ifd, tag);
    if (entry == nullptr) {
        if (ExifEntry* odd = exif_content_get_entry(ifd, tag)) {
            exif_content_remove_entry(ifd, odd);
        }
        return;
    }
    // The entry keeps its format, because a LONG written into the 2 bytes of a SHORT would run
    // past its data.
    if (entry->format == EXIF_FORMAT_SHORT) {
        exif_set_short(entry->data, order, value);
    } else {
        exif_set_long(entry->data, order, value);
    }
}

void ClearIfd(ExifContent* ifd) {
    while (ifd->count > 0) {
        exif_content_remove_entry(ifd, ifd->entries[ifd->count - 1]);
    }
}

bool IsRgbProfile(const std::vector<uint8_t>& profile) {
    // The size test has to come first: the colour space is read from bytes 16 to 19.
    return profile.size() >= kMinIccProfileBytes && profile.size() <= kMaxIccProfileBytes &&
           std::memcmp(profile.data() + kIccColourSpaceOffset, "RGB ", 4) == 0;
}

}  // namespace

bool IsExifBlock(const uint8_t* data, size_t size) {
    return size > sizeof kExifHeader && std::memcmp(data, kExifHeader, sizeof kExifHeader) == 0;
}

uint16_t ExifOrientation(const uint8_t* data, size_t size) {
    ExifMemPtr mem(exif_mem_new_default());
    const ExifDataPtr exif = mem ? ParseExif(mem.get(), data, size) : nullptr;
    if (!exif) {
        return 1;
    }
    const ExifEntry* entry = NumberEntry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // NumberEntry also lets a LONG through; here that counts as no orientation and gives 1, as do
    // values outside 1 to 8.
    if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT) {
        return 1;
    }
    const uint16_t value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
    return value >= 1 && value <= 8 ? value : 1;
}

std::string ExifDateTaken(const uint8_t* data, size_t size) {
    ExifMemPtr mem(exif_mem_new_default());
    const ExifDataPtr exif = mem ? ParseExif(mem.get(), data, size) : nullptr;
    if (!exif) {
        return "";
    }
    const ExifEntry* entry =
        exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
    // "YYYY:MM:DD HH:MM:SS"; only the date is taken, and only when it is digits.
    constexpr char kShape[] = "dddd:dd:dd";
    // The entry's data need not end in a null byte, so ten bytes are required here and exactly ten
    // are copied below.
    if (entry == nullptr || entry->format != EXIF_FORMAT_ASCII || entry->size < 10) {
        return "";
    }
    std::string date(reinterpret_cast<const char*>(entry->data), 10);
    for (size_t i = 0; i < 10; ++i) {
        const bool digit = date[i] >= '0' && date[i] <= '9';
        // A 'd' in kShape needs a digit and a ':' needs a colon at the same place, so a date of
        // blanks gives an empty string. The two colons, at 4 and 7, then become hyphens.
        if (kShape[i] == 'd' ? !digit : date[i] != ':') {
            return "";
        }
    }
    date[4] = '-';
    date[7] = '-';
    return date;
}

bool RewriteExif(const std::vector<uint8_t>& exif, int32_t width, int32_t height,
                 uint16_t orientation, bool dropGps, std::vector<uint8_t>* out) {
    ExifMemPtr mem(exif_mem_new_default());
    const ExifDataPtr data = mem ? ParseExif(mem.get(), exif.data(), exif.size()) : nullptr;
    // The sides must fit the 16 bits SetNumber takes: 65535 passes and 65536 is refused. out is
    // untouched whenever the function returns false.
    if (!data || width <= 0 || width > UINT16_MAX || height <= 0 || height > UINT16_MAX) {
        return false;
    }
    const ExifByteOrder order = exif_data_get_byte_order(data.get());
    SetNumber(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION, orientation, order);
    SetNumber(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_X_DIMENSION, static_cast<uint16_t>(width),
              order);
    SetNumber(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_Y_DIMENSION, static_cast<uint16_t>(height),
              order);
    // The thumbnail shows the source, not the result.
    exif_mem_free(mem.get(), data->data);
    // Cleared after the free, or exif_data_unref would free the thumbnail again and
    // exif_data_save_data would try to write it.
    data->data = nullptr;
    data->size = 0;
    ClearIfd(data->ifd[EXIF_IFD_1]);
    // libexif writes the GPS pointer only for an IFD with entries.
    if (dropGps) {
        ClearIfd(data->ifd[EXIF_IFD_GPS]);
    }

    unsigned char* saved = nullptr;
    unsigned int savedSize = 0;
    exif_data_save_data(data.get(), &saved, &savedSize);
    const bool fits = saved != nullptr && savedSize > 0 && savedSize <= kMaxExifBytes;
    if (fits) {
        out->assign(saved, saved + savedSize);
    }
    exif_mem_free(mem.get(), saved);
    return fits;
}

void CarryMetadata(const CRasterImage& source, CRasterImage& result, ImageFormat format,
                   bool dropGps, std::vector<std::string>* warnings) {
    // A picture converted in place is its own source and already has the metadata.
    if (&source != &result) {
        result.m_orientation = source.m_orientation;
        result.m_exif = source.m_exif;
        result.m_iccProfile = source.m_iccProfile;
    }
    const bool holdsProfile = GetFormatInfo(format).keepsProfile;
    const bool holdsExif = GetFormatInfo(format).keepsExif;
    // A format that holds no profile loses it without a warning; one that does warns when there
    // was a profile to lose.
    if (!holdsProfile || !IsRgbProfile(result.m_iccProfile)) {
        if (holdsProfile && !result.m_iccProfile.empty()) {
            warnings->push_back("ICC profile not kept: not a profile for RGB images");
        }
        result.m_iccProfile.clear();
    }
    if (holdsExif && !result.m_exif.empty()) {
        std::vector<uint8_t> rewritten;
        // The sides come from the result's header, so the result must have its final size before
        // this call.
        if (RewriteExif(result.m_exif, result.m_header.biWidth, result.m_header.biHeight,
                        result.m_orientation, dropGps, &rewritten)) {
            result.m_exif = std::move(rewritten);
        } else {
            warnings->push_back("EXIF block not kept: it cannot be read or rewritten");
            result.m_exif.clear();
        }
    } else {
        result.m_exif.clear();
    }
}
