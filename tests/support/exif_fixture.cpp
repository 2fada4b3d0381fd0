/*
 * Has libexif serialise a block with a single date set by the caller, then splices that block into
 * a tiny grey JPEG as its APP1 segment.
 */
#include "tests/support/exif_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <libexif/exif-data.h>

#include "tests/support/jpeg_fixture.h"

namespace testing_support {

std::vector<uint8_t> ExifWithDate(const char* text) {
    ExifData* exif = exif_data_new();
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* entry = exif_entry_new();
    // The entry must belong to a directory before it is initialised, since libexif takes the byte
    // order from its parent.
    exif_content_add_entry(exif->ifd[EXIF_IFD_EXIF], entry);
    exif_entry_initialize(entry, EXIF_TAG_DATE_TIME_ORIGINAL);
    std::memset(entry->data, 0, entry->size);
    // Longer text is cut so that the last byte stays zero; shorter text is padded by the zeros set
    // above.
    std::memcpy(entry->data, text, std::min<size_t>(std::strlen(text), entry->size - 1));
    exif_entry_unref(entry);
    unsigned char* saved = nullptr;
    unsigned int size = 0;
    exif_data_save_data(exif, &saved, &size);
    std::vector<uint8_t> block(saved, saved + size);
    std::free(saved);
    exif_data_unref(exif);
    return block;
}

std::vector<uint8_t> JpegWithExifDate(const char* text) {
    const std::vector<uint8_t> plain =
        EncodeJpeg(std::vector<uint8_t>(4 * 4 * 3, 128), 4, 4, 3, JCS_RGB, JCS_YCbCr);
    const std::vector<uint8_t> exif = ExifWithDate(text);
    // A segment's length counts its own two bytes but not the marker, high byte first: a 200-byte
    // block gives 00 CA.
    const size_t length = exif.size() + 2;
    // The APP1 segment right after the start of image marker.
    std::vector<uint8_t> jpeg(plain.begin(), plain.begin() + 2);
    for (const uint8_t byte :
         {uint8_t(0xFF), uint8_t(0xE1), uint8_t(length >> 8), uint8_t(length)}) {
        jpeg.push_back(byte);
    }
    jpeg.insert(jpeg.end(), exif.begin(), exif.end());
    jpeg.insert(jpeg.end(), plain.begin() + 2, plain.end());
    return jpeg;
}

}  // namespace testing_support
