#include "codecs/tiff_exif.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>

#include "image/metadata.h"

namespace {

constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

constexpr uint16_t kExifPointer = 34665;
constexpr uint16_t kGpsPointer = 34853;
constexpr uint16_t kInteropPointer = 40965;
constexpr uint16_t kMakerNote = 37500;
constexpr uint16_t kOrientation = 274;
// The page directory's tags a camera's EXIF block keeps in its first
// directory, in tag order; the resolution only goes along with the others.
constexpr uint16_t kPageTags[] = {270, 271, 272, 274, 305, 306, 315, 316, 33432};
constexpr uint16_t kResolutionTags[] = {282, 283, 296};

// A value larger than this (a scientific TIFF's description, say) is left
// out rather than costing the block the rest.
constexpr size_t kMaxValueBytes = 8192;

// Entry types, and what a classic structure states a pointer with.
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeIfd = 13;
constexpr uint16_t kTypeLong8 = 16;
constexpr uint16_t kTypeIfd8 = 18;

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> value;  // in the file's byte order
};

// The bytes of one value of an EXIF type (1 to 12); 0 for any other type.
size_t TypeBytes(uint16_t type) {
    constexpr uint8_t kBytes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? kBytes[type] : 0;
}

bool IsPageTag(uint16_t tag) {
    return std::ranges::find(kPageTags, tag) != std::end(kPageTags) ||
           std::ranges::find(kResolutionTags, tag) != std::end(kResolutionTags);
}

// Pointers would lead a reader of the block into the old file's offsets.
bool IsSubDirectoryTag(uint16_t tag) {
    return tag != kExifPointer && tag != kGpsPointer && tag != kInteropPointer && tag != kMakerNote;
}

class CTiffExifReader {
public:
    explicit CTiffExifReader(const TiffByteReader& read) : m_read(read) {}

    // The file's byte order and kind; false for no TIFF header.
    bool ReadHeader() {
        uint8_t header[4];
        if (!m_read(0, sizeof header, header)) {
            return false;
        }
        if (header[0] == 'I' && header[1] == 'I') {
            m_bigEndian = false;
        } else if (header[0] == 'M' && header[1] == 'M') {
            m_bigEndian = true;
        } else {
            return false;
        }
        const uint64_t magic = Number(header + 2, 2);
        m_bigTiff = magic == 43;
        return magic == 42 || magic == 43;
    }

    bool BigEndian() const { return m_bigEndian; }

    // The entries of the directory at `offset` whose tags `wanted` takes,
    // each tag once; with `pointers`, the offsets of the EXIF and GPS
    // directories it points to (0 for none). False when the directory
    // cannot be read or its values outgrow the block.
    bool ReadDirectory(uint64_t offset, bool (*wanted)(uint16_t), std::vector<Entry>* entries,
                       uint64_t* exifOffset = nullptr, uint64_t* gpsOffset = nullptr) {
        const size_t countBytes = m_bigTiff ? 8 : 2;
        const size_t entryBytes = m_bigTiff ? 20 : 12;
        const size_t fieldBytes = m_bigTiff ? 8 : 4;
        uint8_t countField[8];
        if (offset > std::numeric_limits<uint64_t>::max() - countBytes ||
            !m_read(offset, countBytes, countField)) {
            return false;
        }
        const uint64_t count = Number(countField, countBytes);
        if (count > kMaxTiffExifEntries) {
            return false;
        }
        std::vector<uint8_t> raw(size_t(count) * entryBytes);
        if (!raw.empty() && !m_read(offset + countBytes, raw.size(), raw.data())) {
            return false;
        }
        for (size_t i = 0; i < size_t(count); ++i) {
            const uint8_t* at = raw.data() + i * entryBytes;
            const auto tag = uint16_t(Number(at, 2));
            const auto type = uint16_t(Number(at + 2, 2));
            const uint64_t values = Number(at + 4, fieldBytes);
            const uint8_t* field = at + 4 + fieldBytes;
            if (exifOffset != nullptr && (tag == kExifPointer || tag == kGpsPointer)) {
                (tag == kExifPointer ? *exifOffset : *gpsOffset) = Pointer(type, values, field);
                continue;
            }
            const size_t unit = TypeBytes(type);
            const bool seen = std::ranges::any_of(
                *entries, [tag](const Entry& entry) { return entry.tag == tag; });
            if (!wanted(tag) || unit == 0 || values == 0 || values > kMaxValueBytes / unit ||
                seen) {
                continue;
            }
            Entry entry{tag, type, uint32_t(values), {}};
            const size_t bytes = size_t(values) * unit;
            if (bytes > m_budget) {
                return false;
            }
            m_budget -= bytes;
            entry.value.resize(bytes);
            if (bytes <= fieldBytes) {
                std::copy(field, field + bytes, entry.value.begin());
            } else if (!m_read(Number(field, fieldBytes), bytes, entry.value.data())) {
                return false;
            }
            entries->push_back(std::move(entry));
        }
        return true;
    }

private:
    uint64_t Number(const uint8_t* bytes, size_t size) const {
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i) {
            value |= uint64_t{bytes[m_bigEndian ? i : size - 1 - i]} << (8 * (size - 1 - i));
        }
        return value;
    }

    // A sub-directory's offset, from an entry of one LONG or IFD (or in a
    // BigTIFF one LONG8 or IFD8); 0 for an entry of another shape.
    uint64_t Pointer(uint16_t type, uint64_t values, const uint8_t* field) const {
        if (values != 1) {
            return 0;
        }
        if (type == kTypeLong || type == kTypeIfd) {
            return Number(field, 4);
        }
        return m_bigTiff && (type == kTypeLong8 || type == kTypeIfd8) ? Number(field, 8) : 0;
    }

    const TiffByteReader& m_read;
    bool m_bigEndian = false;
    bool m_bigTiff = false;
    // The value bytes still to be read: no more than a block holds.
    size_t m_budget = kMaxExifBytes;
};

// Writes the structure: the header, the page directory (with pointers to the
// other two when they have entries), the EXIF and GPS directories, then the
// values that do not fit in an entry, each at an even offset.
class CTiffExifWriter {
public:
    explicit CTiffExifWriter(bool bigEndian) : m_bigEndian(bigEndian) {}

    std::vector<uint8_t> Write(std::vector<Entry> page, std::vector<Entry> exif,
                               std::vector<Entry> gps) {
        const auto directoryBytes = [](const std::vector<Entry>& entries) {
            return entries.empty() ? 0 : 2 + 12 * entries.size() + 4;
        };
        // Placeholders, set once the sub-directories' places are known.
        if (!exif.empty()) {
            page.push_back(Entry{kExifPointer, kTypeLong, 1, std::vector<uint8_t>(4)});
        }
        if (!gps.empty()) {
            page.push_back(Entry{kGpsPointer, kTypeLong, 1, std::vector<uint8_t>(4)});
        }
        const size_t exifAt = 8 + directoryBytes(page);
        const size_t gpsAt = exifAt + directoryBytes(exif);
        for (Entry& entry : page) {
            if (entry.tag == kExifPointer || entry.tag == kGpsPointer) {
                entry.value.clear();
                Append(entry.tag == kExifPointer ? exifAt : gpsAt, 4, &entry.value);
            }
        }
        size_t dataAt = gpsAt + directoryBytes(gps);
        size_t total = dataAt;
        for (const std::vector<Entry>* entries : {&page, &exif, &gps}) {
            for (const Entry& entry : *entries) {
                if (entry.value.size() > 4) {
                    total += entry.value.size() + (entry.value.size() & 1);
                }
            }
        }
        if (sizeof kExifPrefix + total > kMaxExifBytes) {
            return {};
        }
        m_block.assign(kExifPrefix, kExifPrefix + sizeof kExifPrefix);
        m_block.push_back(m_bigEndian ? 'M' : 'I');
        m_block.push_back(m_bigEndian ? 'M' : 'I');
        Append(42, 2, &m_block);
        Append(8, 4, &m_block);
        for (std::vector<Entry>* entries : {&page, &exif, &gps}) {
            WriteDirectory(*entries, &dataAt);
        }
        for (const std::vector<Entry>* entries : {&page, &exif, &gps}) {
            for (const Entry& entry : *entries) {
                if (entry.value.size() > 4) {
                    m_block.insert(m_block.end(), entry.value.begin(), entry.value.end());
                    m_block.resize(m_block.size() + (entry.value.size() & 1));
                }
            }
        }
        return std::move(m_block);
    }

private:
    void Append(uint64_t value, size_t size, std::vector<uint8_t>* out) const {
        for (size_t i = 0; i < size; ++i) {
            const size_t shift = 8 * (m_bigEndian ? size - 1 - i : i);
            out->push_back(uint8_t(value >> shift));
        }
    }

    // One directory in tag order; values beyond 4 bytes placed from *dataAt on.
    void WriteDirectory(std::vector<Entry>& entries, size_t* dataAt) {
        if (entries.empty()) {
            return;
        }
        std::ranges::sort(entries, {}, &Entry::tag);
        Append(entries.size(), 2, &m_block);
        for (const Entry& entry : entries) {
            Append(entry.tag, 2, &m_block);
            Append(entry.type, 2, &m_block);
            Append(entry.count, 4, &m_block);
            if (entry.value.size() > 4) {
                Append(*dataAt, 4, &m_block);
                *dataAt += entry.value.size() + (entry.value.size() & 1);
            } else {
                m_block.insert(m_block.end(), entry.value.begin(), entry.value.end());
                m_block.resize(m_block.size() + 4 - entry.value.size());
            }
        }
        Append(0, 4, &m_block);  // no next directory
    }

    bool m_bigEndian;
    std::vector<uint8_t> m_block;
};

}  // namespace

std::vector<uint8_t> ReadTiffPageExif(const TiffByteReader& read, uint64_t directoryOffset) try {
    CTiffExifReader reader(read);
    std::vector<Entry> page;
    uint64_t exifOffset = 0;
    uint64_t gpsOffset = 0;
    if (!reader.ReadHeader() ||
        !reader.ReadDirectory(directoryOffset, IsPageTag, &page, &exifOffset, &gpsOffset)) {
        return {};
    }
    // A sub-directory that cannot be read is left out; the page's tags stay.
    std::vector<Entry> exif;
    std::vector<Entry> gps;
    if (exifOffset != 0 && !reader.ReadDirectory(exifOffset, IsSubDirectoryTag, &exif)) {
        exif.clear();
    }
    if (gpsOffset != 0 && !reader.ReadDirectory(gpsOffset, IsSubDirectoryTag, &gps)) {
        gps.clear();
    }
    // The resolution, or an orientation of 1, alone says nothing worth a block.
    const bool described = std::ranges::any_of(page, [&](const Entry& entry) {
        const bool upright = entry.tag == kOrientation && entry.value.size() == 2 &&
                             entry.value[reader.BigEndian() ? 1 : 0] == 1 &&
                             entry.value[reader.BigEndian() ? 0 : 1] == 0;
        return !upright &&
               std::ranges::find(kResolutionTags, entry.tag) == std::end(kResolutionTags);
    });
    if (!described && exif.empty() && gps.empty()) {
        return {};
    }
    return CTiffExifWriter(reader.BigEndian())
        .Write(std::move(page), std::move(exif), std::move(gps));
} catch (const std::bad_alloc&) {
    return {};  // metadata is the first thing to give up
}

std::vector<uint8_t> ReadTiffPageExif(int fd, uint64_t directoryOffset) {
    const TiffByteReader read = [fd](uint64_t offset, size_t size, uint8_t* out) {
        constexpr auto kLast = uint64_t(std::numeric_limits<off_t>::max());
        if (offset > kLast || size > kLast - offset) {
            return false;
        }
        for (size_t done = 0; done < size;) {
            const ssize_t got = pread(fd, out + done, size - done, off_t(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            done += size_t(got);
        }
        return true;
    };
    return ReadTiffPageExif(read, directoryOffset);
}
