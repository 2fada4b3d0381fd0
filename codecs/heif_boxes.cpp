#include "codecs/heif_boxes.h"

#include <algorithm>
#include <map>

namespace {

constexpr uint32_t FourCc(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
           uint32_t(uint8_t(name[2])) << 8 | uint32_t(uint8_t(name[3]));
}

// libheif's own bounds on a file's items; a file beyond them is refused.
constexpr uint64_t kMaxItems = 20000;
constexpr uint64_t kMaxExtentsPerItem = 32;

// Big-endian fields read from a span; every read is checked against its end.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t Left() const { return m_size - m_at; }
    const uint8_t* Here() const { return m_data + m_at; }

    bool Skip(uint64_t count) {
        if (count > Left()) {
            return false;
        }
        m_at += size_t(count);
        return true;
    }

    // An unsigned field of 0 to 8 bytes; a field of 0 bytes reads as 0.
    bool Read(size_t bytes, uint64_t* value) {
        if (bytes > 8 || bytes > Left()) {
            return false;
        }
        uint64_t read = 0;
        for (size_t i = 0; i < bytes; ++i) {
            read = read << 8 | m_data[m_at + i];
        }
        m_at += bytes;
        *value = read;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

struct Box {
    uint32_t type = 0;
    Reader body{nullptr, 0};
};

// The next box of a sequence; false at its end or at a box that overruns it.
bool NextBox(Reader& in, Box* box) {
    uint64_t size = 0;
    uint64_t type = 0;
    if (!in.Read(4, &size) || !in.Read(4, &type)) {
        return false;
    }
    uint64_t header = 8;
    if (size == 1) {
        if (!in.Read(8, &size)) {
            return false;
        }
        header = 16;
    } else if (size == 0) {
        size = header + in.Left();
    }
    if (size < header || size - header > in.Left()) {
        return false;
    }
    box->type = uint32_t(type);
    box->body = Reader(in.Here(), size_t(size - header));
    return in.Skip(size - header);
}

struct Extent {
    uint64_t offset = 0;
    uint64_t length = 0;  // 0: to the end of the source
};

struct Location {
    uint64_t method = 0;  // 0: in the file, 1: in idat
    uint64_t baseOffset = 0;
    std::vector<Extent> extents;
};

struct Items {
    std::map<uint64_t, uint32_t> types;
    std::map<uint64_t, Location> locations;
    Reader idat{nullptr, 0};
};

bool ReadItemInfo(Reader body, Items* items) {
    uint64_t versionAndFlags = 0;
    uint64_t count = 0;
    if (!body.Read(4, &versionAndFlags) || !body.Read(versionAndFlags >> 24 == 0 ? 2 : 4, &count)) {
        return false;
    }
    Box entry;
    while (NextBox(body, &entry)) {
        if (entry.type != FourCc("infe")) {
            continue;
        }
        if (items->types.size() >= kMaxItems) {
            return false;
        }
        uint64_t version = 0;
        uint64_t id = 0;
        uint64_t type = 0;
        // Entries before version 2 carry no item type.
        if (!entry.body.Read(4, &version) || (version >> 24) < 2) {
            continue;
        }
        if (entry.body.Read((version >> 24) == 2 ? 2 : 4, &id) && entry.body.Skip(2) &&
            entry.body.Read(4, &type)) {
            items->types[id] = uint32_t(type);
        }
    }
    return true;
}

bool ReadItemLocations(Reader body, Items* items) {
    uint64_t versionAndFlags = 0;
    uint64_t sizes = 0;
    if (!body.Read(4, &versionAndFlags) || !body.Read(2, &sizes)) {
        return false;
    }
    const uint64_t version = versionAndFlags >> 24;
    auto fieldSize = [](uint64_t bits) { return bits == 0 || bits == 4 || bits == 8; };
    if (version > 2 || !fieldSize(sizes >> 12 & 15) || !fieldSize(sizes >> 8 & 15) ||
        !fieldSize(sizes >> 4 & 15) || (version > 0 && !fieldSize(sizes & 15))) {
        return false;
    }
    const size_t offsetSize = size_t(sizes >> 12 & 15);
    const size_t lengthSize = size_t(sizes >> 8 & 15);
    const size_t baseOffsetSize = size_t(sizes >> 4 & 15);
    const size_t indexSize = version == 0 ? 0 : size_t(sizes & 15);
    uint64_t count = 0;
    if (!body.Read(version < 2 ? 2 : 4, &count) || count > kMaxItems) {
        return false;
    }
    for (uint64_t item = 0; item < count; ++item) {
        uint64_t id = 0;
        Location location;
        uint64_t extentCount = 0;
        if (!body.Read(version < 2 ? 2 : 4, &id) ||
            (version > 0 && !body.Read(2, &location.method)) || !body.Skip(2) ||
            !body.Read(baseOffsetSize, &location.baseOffset) || !body.Read(2, &extentCount) ||
            extentCount > kMaxExtentsPerItem) {
            return false;
        }
        location.method &= 15;
        for (uint64_t i = 0; i < extentCount; ++i) {
            Extent extent;
            uint64_t index = 0;
            if (!body.Read(indexSize, &index) || !body.Read(offsetSize, &extent.offset) ||
                !body.Read(lengthSize, &extent.length)) {
                return false;
            }
            location.extents.push_back(extent);
        }
        items->locations[id] = std::move(location);
    }
    return true;
}

// An item's data as libheif gathers it from its extents: in place when it
// lies in one extent, otherwise copied into `gathered` (the first `wanted`
// bytes). False when an extent lies outside its source.
bool ReadItemData(const uint8_t* file, size_t fileSize, const Items& items,
                  const Location& location, size_t wanted, std::vector<uint8_t>* gathered,
                  Reader* data) {
    Reader source(file, fileSize);
    if (location.method == 1) {
        source = items.idat;
    } else if (location.method != 0) {
        return false;
    }
    for (const Extent& extent : location.extents) {
        Reader in = source;
        if (location.baseOffset > UINT64_MAX - extent.offset ||
            !in.Skip(location.baseOffset + extent.offset)) {
            return false;
        }
        const uint64_t length = extent.length == 0 ? in.Left() : extent.length;
        if (length > in.Left()) {
            return false;
        }
        const size_t taken = size_t(std::min<uint64_t>(length, wanted - gathered->size()));
        if (location.extents.size() == 1) {
            *data = Reader(in.Here(), taken);
            return true;
        }
        gathered->insert(gathered->end(), in.Here(), in.Here() + taken);
    }
    *data = Reader(gathered->data(), gathered->size());
    return true;
}

// A grid holds version, flags, rows and columns before its canvas; an
// overlay version, flags and four fill values. Flag bit 0 widens the canvas
// fields from 16 to 32 bits.
bool ReadCanvas(Reader in, size_t canvasAt, HeifSize* canvas) {
    uint64_t flags = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    if (!in.Skip(1) || !in.Read(1, &flags) || !in.Skip(canvasAt - 2)) {
        return false;
    }
    const size_t field = (flags & 1) != 0 ? 4 : 2;
    if (!in.Read(field, &width) || !in.Read(field, &height)) {
        return false;
    }
    canvas->width = uint32_t(width);
    canvas->height = uint32_t(height);
    return true;
}

// Bits of a coded stream, first bit first; reads past the end give zeros and
// set `overrun`.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint64_t Bits(int count) {
        uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            const size_t at = m_bit / 8;
            uint64_t bit = 0;
            if (at < m_size) {
                bit = (m_data[at] >> (7 - m_bit % 8)) & 1;
            } else {
                overrun = true;
            }
            value = value << 1 | bit;
            ++m_bit;
        }
        return value;
    }

    // Exp-Golomb: a value of up to 32 bits after as many zeros.
    uint64_t Golomb() {
        int zeros = 0;
        while (Bits(1) == 0 && !overrun) {
            if (++zeros > 32) {
                overrun = true;
                return 0;
            }
        }
        return (uint64_t{1} << zeros) - 1 + Bits(zeros);
    }

    bool overrun = false;

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_bit = 0;
};

// The picture size an HEVC sequence parameter set (a NAL unit, header
// included) states; the decoder lays its pictures out at that size.
bool HevcPictureSize(const uint8_t* nal, size_t size, HeifSize* picture) {
    // Emulation prevention: 0x000003 carries 0x0000.
    // The fields up to the size lie well within the first 256 bytes.
    std::vector<uint8_t> payload;
    for (size_t i = 2; i < size && payload.size() < 256; ++i) {
        if (nal[i] == 3 && payload.size() >= 2 && payload[payload.size() - 1] == 0 &&
            payload[payload.size() - 2] == 0) {
            continue;
        }
        payload.push_back(nal[i]);
    }
    BitReader in(payload.data(), payload.size());
    in.Bits(4);
    const int subLayers = int(in.Bits(3));
    in.Bits(1);
    in.Bits(96);  // the general profile, tier and level
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profilePresent[i] = in.Bits(1) != 0;
        levelPresent[i] = in.Bits(1) != 0;
    }
    if (subLayers > 0) {
        in.Bits(2 * (8 - subLayers));
    }
    for (int i = 0; i < subLayers; ++i) {
        in.Bits((profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0));
    }
    in.Golomb();
    if (in.Golomb() == 3) {
        in.Bits(1);
    }
    const uint64_t width = in.Golomb();
    const uint64_t height = in.Golomb();
    if (in.overrun) {
        return false;
    }
    picture->width = uint32_t(std::min<uint64_t>(width, UINT32_MAX));
    picture->height = uint32_t(std::min<uint64_t>(height, UINT32_MAX));
    return true;
}

// The largest frame an AV1 sequence header OBU's payload allows.
bool Av1FrameSize(const uint8_t* payload, size_t size, HeifSize* frame) {
    BitReader in(payload, size);
    in.Bits(3);
    in.Bits(1);
    if (in.Bits(1) != 0) {
        in.Bits(5);  // reduced still picture header: one level
    } else {
        bool decoderModel = false;
        int delayBits = 0;
        if (in.Bits(1) != 0) {
            in.Bits(64);
            if (in.Bits(1) != 0) {
                int zeros = 0;
                while (in.Bits(1) == 0 && !in.overrun && zeros < 32) {
                    ++zeros;
                }
                in.Bits(zeros < 32 ? zeros : 0);
            }
            decoderModel = in.Bits(1) != 0;
            if (decoderModel) {
                delayBits = int(in.Bits(5)) + 1;
                in.Bits(32 + 5 + 5);
            }
        }
        const bool displayDelay = in.Bits(1) != 0;
        const int points = int(in.Bits(5)) + 1;
        for (int i = 0; i < points && !in.overrun; ++i) {
            in.Bits(12);
            if (in.Bits(5) > 7) {
                in.Bits(1);
            }
            if (decoderModel && in.Bits(1) != 0) {
                in.Bits(2 * delayBits + 1);
            }
            if (displayDelay && in.Bits(1) != 0) {
                in.Bits(4);
            }
        }
    }
    const int widthBits = int(in.Bits(4)) + 1;
    const int heightBits = int(in.Bits(4)) + 1;
    const uint64_t width = in.Bits(widthBits) + 1;
    const uint64_t height = in.Bits(heightBits) + 1;
    if (in.overrun) {
        return false;
    }
    frame->width = uint32_t(width);
    frame->height = uint32_t(height);
    return true;
}

// Keeps the larger, in pixels, of two sizes.
void Keep(const HeifSize& size, HeifSize* largest) {
    if (uint64_t{size.width} * size.height > uint64_t{largest->width} * largest->height) {
        *largest = size;
    }
}

// Keeps the picture size of an HEVC NAL unit that is a sequence parameter set.
bool NoteHevcUnit(const uint8_t* nal, size_t length, HeifSize* largest) {
    constexpr int kSequenceParameterSet = 33;
    if (length < 2 || (nal[0] >> 1 & 0x3f) != kSequenceParameterSet) {
        return true;
    }
    HeifSize picture;
    if (!HevcPictureSize(nal, length, &picture)) {
        return false;
    }
    Keep(picture, largest);
    return true;
}

// The largest size the sequence parameter sets among NAL units with 4-byte
// lengths (as libheif hands them to the decoder) state.
bool ScanHevcUnits(const uint8_t* data, size_t size, HeifSize* largest) {
    Reader in(data, size);
    uint64_t length = 0;
    while (in.Left() > 0) {
        if (!in.Read(4, &length) || length > in.Left()) {
            return true;  // the decoder stops there too
        }
        if (!NoteHevcUnit(in.Here(), size_t(length), largest)) {
            return false;
        }
        in.Skip(length);
    }
    return true;
}

// The largest frame the sequence headers among AV1 OBUs allow.
bool ScanAv1Units(const uint8_t* data, size_t size, HeifSize* largest) {
    Reader in(data, size);
    uint64_t header = 0;
    while (in.Read(1, &header)) {
        uint64_t extension = 0;
        if ((header & 4) != 0 && !in.Read(1, &extension)) {
            return true;
        }
        uint64_t length = in.Left();
        if ((header & 2) != 0) {
            // LEB128, at most 8 bytes.
            length = 0;
            uint64_t byte = 0x80;
            for (int i = 0; i < 8 && (byte & 0x80) != 0; ++i) {
                if (!in.Read(1, &byte)) {
                    return true;
                }
                length |= (byte & 0x7f) << (7 * i);
            }
        }
        if (length > in.Left()) {
            return true;
        }
        constexpr uint64_t kSequenceHeader = 1;
        HeifSize frame;
        if ((header >> 3 & 15) == kSequenceHeader) {
            if (!Av1FrameSize(in.Here(), size_t(length), &frame)) {
                return false;
            }
            Keep(frame, largest);
        }
        in.Skip(length);
    }
    return true;
}

// The NAL units an hvcC configuration carries.
bool ScanHevcConfiguration(Reader body, HeifSize* largest) {
    uint64_t arrays = 0;
    if (!body.Skip(22) || !body.Read(1, &arrays)) {
        return false;
    }
    for (uint64_t a = 0; a < arrays; ++a) {
        uint64_t count = 0;
        if (!body.Skip(1) || !body.Read(2, &count)) {
            return false;
        }
        for (uint64_t n = 0; n < count; ++n) {
            uint64_t length = 0;
            if (!body.Read(2, &length) || length > body.Left()) {
                return false;
            }
            if (!NoteHevcUnit(body.Here(), size_t(length), largest)) {
                return false;
            }
            body.Skip(length);
        }
    }
    return true;
}

// The coded sizes in the configurations of the property container.
bool ScanProperties(Reader body, HeifSize* largest) {
    Box container;
    while (NextBox(body, &container)) {
        if (container.type != FourCc("ipco")) {
            continue;
        }
        Box property;
        while (NextBox(container.body, &property)) {
            const bool read =
                property.type == FourCc("hvcC") ? ScanHevcConfiguration(property.body, largest)
                : property.type == FourCc("av1C")
                    ? property.body.Skip(4) &&
                          ScanAv1Units(property.body.Here(), property.body.Left(), largest)
                    : true;
            if (!read) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool ReadLargestLayout(const uint8_t* data, size_t size, HeifSize* largest) {
    *largest = HeifSize{};
    Reader file(data, size);
    Box box;
    while (NextBox(file, &box) && box.type != FourCc("meta")) {
    }
    if (box.type != FourCc("meta") || !box.body.Skip(4)) {
        return true;
    }
    Items items;
    Box child;
    while (NextBox(box.body, &child)) {
        if (child.type == FourCc("iinf") && !ReadItemInfo(child.body, &items)) {
            return false;
        }
        if (child.type == FourCc("iloc") && !ReadItemLocations(child.body, &items)) {
            return false;
        }
        if (child.type == FourCc("idat")) {
            items.idat = child.body;
        }
        if (child.type == FourCc("iprp") && !ScanProperties(child.body, largest)) {
            return false;
        }
    }
    // Items of a sound file do not overlap: all their data is at most the
    // file. Twice that is read at most, so that items sharing one span
    // cannot make the scan take far longer than the file is large.
    uint64_t budget = 2 * uint64_t{size};
    for (const auto& [id, type] : items.types) {
        const bool hevc = type == FourCc("hvc1");
        const bool av1 = type == FourCc("av01");
        size_t canvasAt = 0;
        if (type == FourCc("grid")) {
            canvasAt = 4;
        } else if (type == FourCc("iovl")) {
            canvasAt = 10;
        } else if (!hevc && !av1) {
            continue;
        }
        const auto location = items.locations.find(id);
        if (location == items.locations.end()) {
            return false;
        }
        std::vector<uint8_t> gathered;
        Reader item(nullptr, 0);
        const uint64_t wanted =
            std::min<uint64_t>(canvasAt != 0 ? canvasAt + 8 : SIZE_MAX, budget + 1);
        if (!ReadItemData(data, size, items, location->second, size_t(wanted), &gathered, &item) ||
            item.Left() > budget) {
            return false;
        }
        budget -= item.Left();
        HeifSize canvas;
        const bool read = hevc  ? ScanHevcUnits(item.Here(), item.Left(), largest)
                          : av1 ? ScanAv1Units(item.Here(), item.Left(), largest)
                                : ReadCanvas(item, canvasAt, &canvas);
        if (!read) {
            return false;
        }
        Keep(canvas, largest);
    }
    return true;
}
