/*
 * Builds a little-endian TIFF stream in memory: an eight-byte header, the main directory, an
 * optional GPS directory and then one strip of 16-bit samples. Tags are first collected as entries
 * whose values are already serialised, so the length of each directory is known before anything is
 * written. That lets the strip and GPS offsets be computed and patched into their entries before
 * the directories go out. The pieces must be appended in the order the offsets assume.
 */
#include "tests/support/dng_fixture.h"

#include <algorithm>
#include <cstring>

namespace testing_support {

namespace {

enum Type : uint16_t {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kSRational = 10
};

struct Entry {
    uint16_t tag;
    uint16_t type;
    // Counts values of the given type, not bytes: three rationals have a count of 3 and 24 bytes
    // of value.
    uint32_t count;
    std::vector<uint8_t> value;  // little-endian, as stored
};

// Appends the low bytes of the value, least significant first, so 0x8000 in two bytes becomes 00
// 80. Higher bytes are dropped.
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

Entry Shorts(uint16_t tag, std::initializer_list<uint16_t> values) {
    Entry entry{tag, kShort, uint32_t(values.size()), {}};
    for (uint16_t value : values) {
        Put(entry.value, value, 2);
    }
    return entry;
}

Entry Long(uint16_t tag, uint32_t value) {
    Entry entry{tag, kLong, 1, {}};
    Put(entry.value, value, 4);
    return entry;
}

Entry Bytes(uint16_t tag, std::initializer_list<uint8_t> values) {
    return {tag, kByte, uint32_t(values.size()), std::vector<uint8_t>(values)};
}

// The count includes the closing NUL, as TIFF requires, so "N" is stored as two bytes with a count
// of 2.
Entry Ascii(uint16_t tag, const std::string& text) {
    Entry entry{tag, kAscii, uint32_t(text.size() + 1), {text.begin(), text.end()}};
    entry.value.push_back(0);
    return entry;
}

// Rationals of numerators over 1000.
Entry Rationals(uint16_t tag, uint16_t type, std::initializer_list<int32_t> thousandths) {
    Entry entry{tag, type, uint32_t(thousandths.size()), {}};
    for (int32_t value : thousandths) {
        // The cast keeps the two's complement bits, so a negative signed rational survives: -1000
        // is stored as 18 FC FF FF.
        Put(entry.value, uint32_t(value), 4);
        Put(entry.value, 1000, 4);
    }
    return entry;
}

// The bytes of a directory with the values that do not fit in its entries.
size_t DirectoryBytes(const std::vector<Entry>& entries) {
    // Two bytes of entry count, 12 per entry and four for the next directory's offset. This must
    // agree with what PutDirectory writes: a value of up to four bytes adds nothing, and a
    // five-byte one adds six because of padding.
    size_t bytes = 2 + 12 * entries.size() + 4;
    for (const Entry& entry : entries) {
        bytes += entry.value.size() > 4 ? (entry.value.size() + 1) & ~size_t{1} : 0;
    }
    return bytes;
}

// Appends the directory, its values right behind it, with no next one.
void PutDirectory(std::vector<uint8_t>& file, const std::vector<Entry>& entries) {
    // Offsets count from the start of the file, so this relies on the vector holding everything
    // that precedes the directory.
    size_t valueOffset = file.size() + 2 + 12 * entries.size() + 4;
    std::vector<uint8_t> values;
    Put(file, entries.size(), 2);
    for (const Entry& entry : entries) {
        Put(file, entry.tag, 2);
        Put(file, entry.type, 2);
        Put(file, entry.count, 4);
        if (entry.value.size() <= 4) {
            std::vector<uint8_t> inPlace = entry.value;
            inPlace.resize(4, 0);
            file.insert(file.end(), inPlace.begin(), inPlace.end());
        } else {
            Put(file, valueOffset + values.size(), 4);
            values.insert(values.end(), entry.value.begin(), entry.value.end());
            // Padding to an even length keeps the next value on a word boundary, as TIFF asks. The
            // entry's count still gives the unpadded length.
            if (values.size() % 2 != 0) {
                values.push_back(0);
            }
        }
    }
    Put(file, 0, 4);
    file.insert(file.end(), values.begin(), values.end());
}

}  // namespace

std::vector<uint8_t> DngBytes(const DngFixture& fixture) {
    // A claimed size changes only the tags. The samples and the strip's byte count below still
    // follow the real width and height.
    const uint32_t width = fixture.claimedWidth != 0 ? fixture.claimedWidth : fixture.width;
    const uint32_t height = fixture.claimedHeight != 0 ? fixture.claimedHeight : fixture.height;
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < fixture.height; ++y) {
        for (int32_t x = 0; x < fixture.width; ++x) {
            Put(pixels, fixture.sample ? fixture.sample(x, y) : 0x8000, 2);
        }
    }
    // TIFF wants entries in ascending tag order, so a new tag belongs at its sorted place in this
    // list.
    std::vector<Entry> entries = {
        Long(254, 0),
        Long(256, width),
        Long(257, height),
        Shorts(258, {16}),
        Shorts(259, {1}),
        Shorts(262, {32803}),  // a colour filter array
        Ascii(271, fixture.make),
        Ascii(272, fixture.model),
        Long(273, 0),  // the strip's offset, set below
        Shorts(274, {fixture.orientation}),
        Shorts(277, {1}),
        Long(278, height),
        Long(279, uint32_t(pixels.size())),
        Shorts(284, {1}),
        Ascii(306, fixture.dateTime),
        Shorts(33421, {2, 2}),
        Bytes(33422, {0, 1, 1, 2}),  // red, green / green, blue
        Bytes(50706, {1, 4, 0, 0}),
        Ascii(50708, fixture.make + " " + fixture.model),
        Shorts(50714, {0}),
        Long(50717, 65535),
        Rationals(50721, kSRational, {1000, 0, 0, 0, 1000, 0, 0, 0, 1000}),
        Rationals(50728, kRational, {1000, 1000, 1000}),
        Shorts(50778, {21}),  // D65
    };
    std::vector<Entry> gps;
    if (fixture.gps) {
        gps = {
            Bytes(0, {2, 2, 0, 0}),
            Ascii(1, "N"),
            Rationals(2, kRational, {48000, 51000, 30000}),
            Ascii(3, "E"),
            Rationals(4, kRational, {2000, 17000, 40000}),
            Bytes(5, {0}),
            Rationals(6, kRational, {35000}),
        };
        entries.push_back(Long(34853, 0));  // the GPS directory's offset, set below
        // The GPS pointer was appended last and has to move in front of the tags from 50706 up.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    }
    // The main directory starts at 8, right after the header. Both placeholders already take four
    // bytes, so patching them later leaves this length unchanged.
    const size_t gpsOffset = 8 + DirectoryBytes(entries);
    const size_t stripOffset = gpsOffset + (gps.empty() ? 0 : DirectoryBytes(gps));
    for (Entry& entry : entries) {
        if (entry.tag == 273 || entry.tag == 34853) {
            entry.value.clear();
            Put(entry.value, entry.tag == 273 ? stripOffset : gpsOffset, 4);
        }
    }
    std::vector<uint8_t> file = {'I', 'I', 42, 0};
    Put(file, 8, 4);
    PutDirectory(file, entries);
    if (!gps.empty()) {
        PutDirectory(file, gps);
    }
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

}  // namespace testing_support
