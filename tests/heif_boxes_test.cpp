// The sizes a HEIF or AVIF file's own data lays its pictures out at: grid and
// overlay canvases and coded sizes, read before libheif is asked for them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/heif_boxes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Be(uint64_t value, int bytes) {
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Bytes Text(const char* text) {
    return Bytes(text, text + std::char_traits<char>::length(text));
}

Bytes BoxOf(const char* type, const Bytes& body) {
    return Cat({Be(8 + body.size(), 4), Text(type), body});
}

// An item entry of version 2: id, protection index, type, empty name.
Bytes ItemEntry(uint16_t id, const char* type) {
    return BoxOf("infe", Cat({Be(0x02000000, 4), Be(id, 2), Be(0, 2), Text(type), Be(0, 1)}));
}

struct Extent {
    uint32_t offset;
    uint32_t length;
};

// An iloc of version 1 with 4-byte offsets and lengths and no base offset.
Bytes LocationBox(const std::vector<std::tuple<uint16_t, uint16_t, std::vector<Extent>>>& items) {
    Bytes body = Cat({Be(0x01000000, 4), Be(0x4400, 2), Be(items.size(), 2)});
    for (const auto& [id, method, extents] : items) {
        body = Cat({body, Be(id, 2), Be(method, 2), Be(0, 2), Be(extents.size(), 2)});
        for (const Extent& extent : extents) {
            body = Cat({body, Be(extent.offset, 4), Be(extent.length, 4)});
        }
    }
    return BoxOf("iloc", body);
}

Bytes FileOf(const Bytes& itemInfo, const Bytes& locations, const Bytes& idat) {
    const Bytes meta = BoxOf("meta", Cat({Be(0, 4), itemInfo, locations, BoxOf("idat", idat)}));
    return Cat({BoxOf("ftyp", Text("heic\0\0\0\0")), meta});
}

Bytes InfoOf(std::initializer_list<Bytes> entries) {
    Bytes body = Cat({Be(0, 4), Be(entries.size(), 2)});
    for (const Bytes& entry : entries) {
        body = Cat({body, entry});
    }
    return BoxOf("iinf", body);
}

// A grid of 1 x 2 tiles with 16-bit canvas fields, and an overlay with 32-bit
// ones (flag bit 0) after its four fill values.
const Bytes kGrid = Cat({Be(0, 1), Be(0, 1), Be(0, 1), Be(1, 1), Be(37, 2), Be(23, 2)});
const Bytes kOverlay = Cat({Be(0, 1), Be(1, 1), Be(0, 8), Be(70000, 4), Be(3, 4)});

HeifSize Largest(const Bytes& file, bool* read) {
    HeifLayout layout;
    *read = ReadLargestLayout(file.data(), file.size(), &layout);
    return layout.Largest();
}

Bytes FixtureBytes(const char* name) {
    std::ifstream in(std::string(IMGCONV_LIBRARY_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(HeifBoxes, FindsTheLargestCanvasWhereverItsDataLies) {
    // The grid in idat; the overlay in the file after the meta box, split
    // over two extents.
    const Bytes info = InfoOf({ItemEntry(2, "grid"), ItemEntry(3, "iovl")});
    auto locations = [&](uint32_t after) {
        return LocationBox(
            {{2, 1, {{0, uint32_t(kGrid.size())}}}, {3, 0, {{after, 5}, {after + 5, 13}}}});
    };
    const auto after = uint32_t(FileOf(info, locations(0), kGrid).size());
    const Bytes both = Cat({FileOf(info, locations(after), kGrid), kOverlay});
    const Bytes grid =
        FileOf(InfoOf({ItemEntry(2, "grid")}), LocationBox({{2, 1, {{0, 8}}}}), kGrid);
    struct Case {
        const char* what;
        Bytes file;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"grid and overlay", both, 70000, 3},
        {"grid", grid, 37, 23},
        // A 37 x 23 grid of one 64 x 64 tile, whose sequence parameter set says 64 x 64.
        {"HEVC tile", FixtureBytes("icc.heic"), 64, 64},
        {"AV1 picture", FixtureBytes("alpha.avif"), 37, 23},
    };
    for (const Case& c : cases) {
        bool read = false;
        const HeifSize largest = Largest(c.file, &read);
        EXPECT_TRUE(read) << c.what;
        EXPECT_EQ(largest.width, c.width) << c.what;
        EXPECT_EQ(largest.height, c.height) << c.what;
    }
}

TEST(HeifBoxes, TellsAGridsCanvasFromItsTiles) {
    // 150 x 100 in six 64 x 64 tiles, each its own coded item.
    const Bytes file = FixtureBytes("grid.heic");
    HeifLayout layout;
    ASSERT_TRUE(ReadLargestLayout(file.data(), file.size(), &layout));
    EXPECT_EQ(layout.canvas.width, 150u);
    EXPECT_EQ(layout.canvas.height, 100u);
    EXPECT_EQ(layout.coded.width, 64u);
    EXPECT_EQ(layout.coded.height, 64u);
    EXPECT_EQ(layout.Largest().width, 150u);
    EXPECT_EQ(layout.Largest().chromaFormat, layout.coded.chromaFormat);
    // One tile's data, not the six.
    EXPECT_GT(layout.codedBytes, 0u);
    EXPECT_LT(layout.codedBytes, file.size() / 3);
}

TEST(HeifBoxes, APictureWhoseSizeCannotBeReadIsRefused) {
    const Bytes grid = InfoOf({ItemEntry(2, "grid")});
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"no location", FileOf(grid, LocationBox({}), kGrid)},
        {"past the idat", FileOf(grid, LocationBox({{2, 1, {{4, 100}}}}), kGrid)},
        {"past the file", FileOf(grid, LocationBox({{2, 0, {{0xfffffff0u, 8}}}}), kGrid)},
        {"too short for a canvas", FileOf(grid, LocationBox({{2, 1, {{0, 6}}}}), kGrid)},
        {"in another item", FileOf(grid, LocationBox({{2, 2, {{0, 12}}}}), kGrid)},
        // Three coded items sharing one span of most of the file: more than
        // twice the file to scan.
        {"items sharing their data",
         FileOf(InfoOf({ItemEntry(1, "hvc1"), ItemEntry(2, "hvc1"), ItemEntry(3, "hvc1")}),
                LocationBox({{1, 1, {{0, 0}}}, {2, 1, {{0, 0}}}, {3, 1, {{0, 0}}}}),
                Bytes(400, 0))},
        // A sequence parameter set cut off before the picture size.
        {"short parameter set",
         FileOf(InfoOf({ItemEntry(1, "hvc1")}), LocationBox({{1, 1, {{0, 8}}}}),
                Cat({Be(4, 4), Be(0x4201, 2), Be(0x0101, 2)}))},
    };
    for (const Case& c : cases) {
        bool read = true;
        Largest(c.file, &read);
        EXPECT_FALSE(read) << c.what;
    }
}

TEST(HeifBoxes, FilesWithoutPicturesHaveNoSize) {
    const Bytes exif = FileOf(InfoOf({ItemEntry(1, "Exif")}), LocationBox({{1, 0, {{0, 4}}}}), {});
    for (const Bytes& file : {exif, BoxOf("ftyp", Text("heic")), Bytes{1, 2, 3}}) {
        bool read = false;
        const HeifSize largest = Largest(file, &read);
        EXPECT_TRUE(read);
        EXPECT_EQ(uint64_t{largest.width} * largest.height, 0u);
    }
}

}  // namespace
