/*
 * Finds the largest picture sizes a HEIF file's own data states, so that memory can be judged
 * before the library decodes anything. ReadLargestLayout walks the top-level boxes to meta,
 * collects item types, locations and the idat span from its children, and scans the decoder
 * configurations on the way. Only then does it read the items: coded pictures for the sizes in
 * their streams, grids and overlays for their canvas. Readers return false on data they cannot
 * follow, which refuses the file, but a file without a meta box passes with sizes of zero.
 */
#include "codecs/heif_boxes.h"

#include <algorithm>
#include <map>
#include <vector>

#include "codecs/coded_sizes.h"
#include "codecs/span_reader.h"

namespace {

// Packs the name with its first character in the top byte, so "meta" becomes 0x6D657461.
constexpr uint32_t FourCc(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
           uint32_t(uint8_t(name[2])) << 8 | uint32_t(uint8_t(name[3]));
}

// libheif's own bounds on a file's items; a file beyond them is refused.
constexpr uint64_t kMaxItems = 20000;
constexpr uint64_t kMaxExtentsPerItem = 32;

// The body is a view into the bytes being read, without the header; it owns nothing.
struct Box {
    uint32_t type = 0;
    SpanReader body{nullptr, 0};
};

// The next box of a sequence; false at its end or at a box that overruns it.
bool NextBox(SpanReader& in, Box* box) {
    uint64_t size = 0;
    uint64_t type = 0;
    if (!in.Read(4, &size) || !in.Read(4, &type)) {
        return false;
    }
    uint64_t header = 8;
    // Size 1 means that a 64-bit size follows the type, and size 0 that the box runs to the end of
    // its enclosing span.
    if (size == 1) {
        if (!in.Read(8, &size)) {
            return false;
        }
        header = 16;
    } else if (size == 0) {
        size = header + in.Left();
    }
    // Testing against the header first keeps the subtraction from wrapping. A plain box of size 24
    // has a body of 16 bytes.
    if (size < header || size - header > in.Left()) {
        return false;
    }
    box->type = uint32_t(type);
    box->body = SpanReader(in.Here(), size_t(size - header));
    return in.Skip(size - header);
}

struct Extent {
    uint64_t offset = 0;
    uint64_t length = 0;  // 0: to the end of the source
};

// An item's bytes are its extents joined in order, each starting at baseOffset plus its own
// offset.
struct Location {
    uint64_t method = 0;  // 0: in the file, 1: in idat
    uint64_t baseOffset = 0;
    std::vector<Extent> extents;
};

// What the children of meta say about the items, keyed by item ID. The two maps are filled
// independently, so an ID may be in one and not in the other.
struct Items {
    std::map<uint64_t, uint32_t> types;
    std::map<uint64_t, Location> locations;
    SpanReader idat{nullptr, 0};
};

bool ReadItemInfo(SpanReader body, Items* items) {
    uint64_t versionAndFlags = 0;
    uint64_t count = 0;
    // The count is read only to get past it; the entries are found by walking the boxes. It has 16
    // bits in version 0 and 32 in later ones.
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
        // Version 2 has a 16-bit ID and later versions a 32-bit one; the two bytes skipped are the
        // protection index. An entry too short for its type is left out without failing the file.
        if (entry.body.Read((version >> 24) == 2 ? 2 : 4, &id) && entry.body.Skip(2) &&
            entry.body.Read(4, &type)) {
            items->types[id] = uint32_t(type);
        }
    }
    return true;
}

bool ReadItemLocations(SpanReader body, Items* items) {
    uint64_t versionAndFlags = 0;
    uint64_t sizes = 0;
    if (!body.Read(4, &versionAndFlags) || !body.Read(2, &sizes)) {
        return false;
    }
    const uint64_t version = versionAndFlags >> 24;
    // Each four-bit field gives a width in bytes. A value of 0x4400 means 4-byte offsets and
    // lengths, with no base offset and no extent index.
    auto fieldSize = [](uint64_t bits) { return bits == 0 || bits == 4 || bits == 8; };
    if (version > 2 || !fieldSize(sizes >> 12 & 15) || !fieldSize(sizes >> 8 & 15) ||
        !fieldSize(sizes >> 4 & 15) || (version > 0 && !fieldSize(sizes & 15))) {
        return false;
    }
    const size_t offsetSize = size_t(sizes >> 12 & 15);
    const size_t lengthSize = size_t(sizes >> 8 & 15);
    const size_t baseOffsetSize = size_t(sizes >> 4 & 15);
    // In version 0 the lowest four bits are reserved, so they must not be taken as an index width.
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
        // Only the low four bits hold the method; the rest of the field is reserved.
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
        // A repeated ID replaces the earlier location.
        items->locations[id] = std::move(location);
    }
    return true;
}

// An item's data as libheif gathers it from its extents: in place when it
// lies in one extent, otherwise copied into `gathered` (the first `wanted`
// bytes). False when an extent lies outside its source.
bool ReadItemData(const uint8_t* file, size_t fileSize, const Items& items,
                  const Location& location, size_t wanted, std::vector<uint8_t>* gathered,
                  SpanReader* data) {
    // The result may point into the file, the idat body or `gathered`, so all of them must outlive
    // its use.
    SpanReader source(file, fileSize);
    if (location.method == 1) {
        source = items.idat;
    } else if (location.method != 0) {
        return false;
    }
    for (const Extent& extent : location.extents) {
        SpanReader in = source;
        // The sum of the two offsets could wrap round to a small, valid-looking position, so it is
        // checked before it is formed.
        if (location.baseOffset > UINT64_MAX - extent.offset ||
            !in.Skip(location.baseOffset + extent.offset)) {
            return false;
        }
        const uint64_t length = extent.length == 0 ? in.Left() : extent.length;
        if (length > in.Left()) {
            return false;
        }
        // `gathered` never grows beyond `wanted`, so the difference cannot wrap. With 12 bytes
        // wanted, extents of 8 and 10 give 8 and then 4; later extents add nothing but are still
        // checked against the source.
        const size_t taken = size_t(std::min<uint64_t>(length, wanted - gathered->size()));
        if (location.extents.size() == 1) {
            *data = SpanReader(in.Here(), taken);
            return true;
        }
        gathered->insert(gathered->end(), in.Here(), in.Here() + taken);
    }
    *data = SpanReader(gathered->data(), gathered->size());
    return true;
}

// A grid holds version, flags, rows and columns before its canvas; an
// overlay version, flags and four fill values. Flag bit 0 widens the canvas
// fields from 16 to 32 bits.
bool ReadCanvas(SpanReader in, size_t canvasAt, HeifSize* canvas) {
    uint64_t flags = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    // Two bytes are already consumed here, so a grid (canvasAt 4) skips 2 more and an overlay
    // (canvasAt 10) skips 8.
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

// The NAL units an hvcC configuration carries.
bool ScanHevcConfiguration(SpanReader body, HeifSize* largest) {
    uint64_t arrays = 0;
    // The fixed fields take 22 bytes, followed by the number of arrays. Each array has a type byte
    // and a 16-bit count, and each unit a 16-bit length before its data.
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
bool ScanProperties(SpanReader body, HeifSize* largest) {
    Box container;
    while (NextBox(body, &container)) {
        if (container.type != FourCc("ipco")) {
            continue;
        }
        Box property;
        while (NextBox(container.body, &property)) {
            // Every configuration counts, whichever item it is associated with. An av1C box has
            // four fixed bytes before its units; other properties are passed over.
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

HeifSize HeifLayout::Largest() const {
    HeifSize largest = coded;
    KeepLarger(canvas, &largest);
    return largest;
}

bool ReadLargestLayout(const uint8_t* data, size_t size, HeifLayout* layout) {
    *layout = HeifLayout{};
    layout->canvas.chromaFormat = 0;
    layout->coded.chromaFormat = 0;
    HeifSize* const coded = &layout->coded;
    SpanReader file(data, size);
    Box box;
    while (NextBox(file, &box) && box.type != FourCc("meta")) {
    }
    // NextBox leaves the box untouched when it fails, so the type is tested again to tell a found
    // meta from the end of the file. Without one the sizes stay zero, and DecodeHeifBytes falls
    // back on its own assumptions. The four bytes skipped are version and flags.
    if (box.type != FourCc("meta") || !box.body.Skip(4)) {
        return true;
    }
    Items items;
    Box child;
    // The children may come in any order, so item data waits until all of them have been read.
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
        if (child.type == FourCc("iprp") && !ScanProperties(child.body, coded)) {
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
        // An item of a type scanned here must have a location, since its size would otherwise go
        // unnoticed.
        const auto location = items.locations.find(id);
        if (location == items.locations.end()) {
            return false;
        }
        std::vector<uint8_t> gathered;
        SpanReader item(nullptr, 0);
        // A canvas needs at most 8 bytes after its start: 12 in all for a grid, 18 for an overlay.
        // Asking for one byte more than the budget lets the test below notice an item that exceeds
        // it, without gathering the whole item.
        const uint64_t wanted =
            std::min<uint64_t>(canvasAt != 0 ? canvasAt + 8 : SIZE_MAX, budget + 1);
        if (!ReadItemData(data, size, items, location->second, size_t(wanted), &gathered, &item) ||
            item.Left() > budget) {
            return false;
        }
        budget -= item.Left();
        if (hevc || av1) {
            // This is the largest single coded item, not the sum of them.
            layout->codedBytes = std::max<uint64_t>(layout->codedBytes, item.Left());
        }
        // A canvas takes its pictures' chroma format.
        HeifSize canvas;
        // For a coded picture this canvas stays zero, as its size goes into `coded` instead.
        canvas.chromaFormat = 0;
        const bool read = hevc  ? ScanHevcUnits(item.Here(), item.Left(), coded)
                          : av1 ? ScanAv1Units(item.Here(), item.Left(), coded)
                                : ReadCanvas(item, canvasAt, &canvas);
        if (!read) {
            return false;
        }
        KeepLarger(canvas, &layout->canvas);
    }
    return true;
}
