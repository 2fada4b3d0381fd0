#include "codecs/heif_boxes.h"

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

// The first `wanted` bytes of an item's data, gathered from its extents;
// fewer when the data is shorter, false when an extent lies outside its source.
bool ReadItemStart(const uint8_t* file, size_t fileSize, const Items& items,
                   const Location& location, size_t wanted, std::vector<uint8_t>* start) {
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
        for (uint64_t i = 0; i < length && start->size() < wanted; ++i) {
            start->push_back(in.Here()[i]);
        }
    }
    return true;
}

// A grid holds version, flags, rows and columns before its canvas; an
// overlay version, flags and four fill values. Flag bit 0 widens the canvas
// fields from 16 to 32 bits.
bool ReadCanvas(const std::vector<uint8_t>& start, size_t canvasAt, HeifCanvas* canvas) {
    Reader in(start.data(), start.size());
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

}  // namespace

bool ReadDerivedCanvases(const uint8_t* data, size_t size, std::vector<HeifCanvas>* canvases) {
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
    }
    for (const auto& [id, type] : items.types) {
        size_t canvasAt = 0;
        if (type == FourCc("grid")) {
            canvasAt = 4;
        } else if (type == FourCc("iovl")) {
            canvasAt = 10;
        } else {
            continue;
        }
        const auto location = items.locations.find(id);
        std::vector<uint8_t> start;
        HeifCanvas canvas;
        if (location == items.locations.end() ||
            !ReadItemStart(data, size, items, location->second, canvasAt + 8, &start) ||
            !ReadCanvas(start, canvasAt, &canvas)) {
            return false;
        }
        canvases->push_back(canvas);
    }
    return true;
}
