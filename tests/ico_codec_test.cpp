/*
 * Checks icon loading and saving at the level of single bytes. For loading, Entry and BuildIcon
 * lay out a file in memory, a test may patch or cut it, and the image that comes back is compared
 * with bytes that Entry::Data produces a second time. For saving, a patterned image is written out
 * and the file is read back at fixed offsets: directory at 0, bitmap header at 22, palette at 62.
 * The last test joins the two directions. Files live in a TempDir made by the test that uses them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/ico.h"
#include "image/raster_image.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::Le32At;
using testing_support::PutLe;
using testing_support::TempDir;

constexpr char kCantSave[] = "Can't save this image as icon";

// One directory entry and the image data it points at: a 40-byte header,
// `paletteEntries` colours, the colour rows of `bits` per pixel and a mask.
struct Entry {
    uint8_t width = 32;
    uint8_t height = 32;
    uint8_t colorCount = 16;
    uint16_t bits = 4;
    uint32_t paletteEntries = 16;
    uint8_t seed = 1;  // varies palette and pixel bytes between entries
    bool png = false;  // image data is a PNG stream instead

    // Rows are padded to whole 32-bit units, so the bit count is rounded up before it becomes
    // bytes. With width 32 and depth 4 that is 128 bits and 16 bytes; with width 16 and depth 1 it
    // is 16 bits, padded to 4 bytes. A width of 0 gives 0.
    uint32_t RowBytes(uint16_t depth) const { return ((depth * width + 31) / 32) * 4; }

    // The result depends on the fields alone, which lets ExpectHoldsEntry call this again and get
    // the bytes that went into the file. The order is fixed: header, palette, colour rows, mask.
    std::vector<uint8_t> Data() const {
        std::vector<uint8_t> out;
        if (png) {
            out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
            // Only the signature is real; the zeros after it merely give the entry a plausible
            // length.
            out.resize(200, 0);
            return out;
        }
        PutLe(out, 40, 4);
        PutLe(out, width, 4);
        // The header's height counts the colour rows and the mask rows together, hence twice the
        // entry's height.
        PutLe(out, 2u * height, 4);
        PutLe(out, 1, 2);
        PutLe(out, bits, 2);
        // The fields above fill 16 bytes; this zeroes the other 24, so compression, image size and
        // colours used are all 0.
        out.resize(40, 0);
        for (uint32_t i = 0; i < paletteEntries; ++i) {
            out.insert(out.end(), {uint8_t(i + seed), uint8_t(2 * i), uint8_t(255 - i), 0});
        }
        for (uint32_t i = 0; i < RowBytes(bits) * height; ++i) {
            out.push_back(uint8_t(i * 7 + seed));
        }
        out.resize(out.size() + RowBytes(1) * height, 0xFF);  // all transparent: ignored
        return out;
    }
};

// The images are gathered apart from the directory because an entry must state its offset before
// any image data is written. Type 1 marks an icon; the refusal cases pass 2 to get a file that is
// otherwise well formed.
std::vector<uint8_t> BuildIcon(const std::vector<Entry>& entries, uint16_t type = 1) {
    std::vector<uint8_t> file;
    PutLe(file, 0, 2);
    PutLe(file, type, 2);
    PutLe(file, uint32_t(entries.size()), 2);
    std::vector<uint8_t> data;
    // Image data starts right after the directory: at 22 for one entry, at 54 for three.
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (const Entry& e : entries) {
        const std::vector<uint8_t> bytes = e.Data();
        file.insert(file.end(), {e.width, e.height, e.colorCount, 0});
        PutLe(file, 1, 2);
        PutLe(file, e.bits, 2);
        PutLe(file, uint32_t(bytes.size()), 4);
        // data has not yet received this entry's bytes, so its size is the distance from the first
        // image to this one.
        PutLe(file, offset + uint32_t(data.size()), 4);
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// The entry's palette and colour rows as they stand in its image data.
void ExpectHoldsEntry(const CRasterImage& image, const Entry& e) {
    const std::vector<uint8_t> data = e.Data();
    const uint32_t paletteBytes = image.GetPaletteBytes();
    ASSERT_EQ(std::memcmp(image.GetPalette(), data.data() + 40, paletteBytes), 0);
    ASSERT_EQ(std::memcmp(image.m_info.pBits, data.data() + 40 + paletteBytes,
                          image.m_header.biSizeImage),
              0);
}

// colorCount and fileBits go into the directory entry; depth is the result the loader must give.
struct DepthCase {
    uint8_t colorCount;
    uint16_t fileBits;
    uint16_t depth;
};

class IcoDepthTest : public ::testing::TestWithParam<DepthCase> {};

// The depth comes from the colour count alone; the palette is read from the
// entry's offset + 40 and the colour rows follow it.
TEST_P(IcoDepthTest, DepthFromColorCount) {
    const DepthCase& c = GetParam();
    Entry e;
    e.colorCount = c.colorCount;
    // The image data is laid out at the expected depth, and only afterwards is the directory's own
    // bit count overwritten. In the case {0, 24, 8} the directory says 24 while the palette has
    // 256 colours and the rows are 8-bit.
    e.bits = c.depth;
    e.paletteEntries = 1u << c.depth;
    TempDir dir;
    const std::string file = dir.File("in.ico");
    std::vector<uint8_t> bytes = BuildIcon({e});
    bytes[6 + 6] = uint8_t(c.fileBits);  // wBitCount: never consulted
    testing_support::WriteBytes(file, bytes);

    CRasterImage image;
    ASSERT_TRUE(image.Load(file.c_str(), FORMAT_ICO));
    EXPECT_EQ(image.m_header.biBitCount, c.depth);
    EXPECT_EQ(image.m_header.biWidth, 32);
    EXPECT_EQ(image.m_header.biHeight, 32);
    EXPECT_EQ(image.m_info.rowBytes, int32_t(e.RowBytes(c.depth)));
    EXPECT_EQ(image.m_info.colorType, COLORTYPE_INDEXED);
    // Holds although the mask built by Data marks every pixel transparent.
    EXPECT_EQ(image.m_info.transparentIndex, -1);
    EXPECT_EQ(image.m_info.frameCount, 1);
    ExpectHoldsEntry(image, e);
}

INSTANTIATE_TEST_SUITE_P(Counts, IcoDepthTest,
                         ::testing::Values(DepthCase{2, 1, 1}, DepthCase{16, 4, 4},
                                           DepthCase{0, 8, 8}, DepthCase{0, 24, 8},
                                           DepthCase{255, 32, 8}),
                         [](const auto& info) {
                             // Test names must be unique within the suite. Two cases share count 0
                             // and depth 8, so the file's bit count is what tells them apart.
                             return "Count" + std::to_string(info.param.colorCount) + "Bits" +
                                    std::to_string(info.param.fileBits);
                         });

TEST(IcoLoad, ThreeEntriesLoadFirstAndCountAll) {
    std::vector<Entry> entries(3);
    for (uint8_t i = 0; i < 3; ++i) {
        // Widths 16, 32 and 48 and seeds 1, 11 and 21 make the entries differ in both size and
        // content, so loading the wrong one cannot pass.
        entries[i].width = uint8_t(16 + 16 * i);
        entries[i].seed = uint8_t(10 * i + 1);
    }
    TempDir dir;
    const std::string file = dir.File("three.ico");
    testing_support::WriteBytes(file, BuildIcon(entries));

    CRasterImage image;
    ASSERT_TRUE(image.Load(file.c_str(), FORMAT_ICO));
    EXPECT_EQ(image.m_header.biWidth, 16);
    EXPECT_EQ(image.m_info.frameCount, 3);
    ExpectHoldsEntry(image, entries[0]);

    // Indexes start at 0: 2 is the last of three entries, 3 is one past it and -1 lies before the
    // first. The codec class is used directly because the frame index has to be set before the
    // load.
    for (int32_t index : {2, 3, -1}) {
        CRasterImageICO codec;
        codec.m_info.frameIndex = index;
        const bool loaded = codec.LoadFile(file.c_str());
        ASSERT_EQ(loaded, index == 2) << index;
        if (loaded) {
            EXPECT_EQ(codec.m_header.biWidth, 48);
            ExpectHoldsEntry(codec, entries[2]);
        }
    }
}

struct RefusalCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
};

// Most cases change one thing in a file that otherwise loads, so the reason can be tied to that
// change. The names become test names and must stay unique and alphanumeric.
std::vector<RefusalCase> Refusals() {
    const std::vector<uint8_t> good = BuildIcon({Entry{}});
    std::vector<RefusalCase> cases;
    cases.push_back({"Cursor", BuildIcon({Entry{}}, 2), "not an icon file"});
    std::vector<uint8_t> reserved = good;
    reserved[0] = 1;
    cases.push_back({"Reserved", reserved, "not an icon file"});
    // Four bytes hold a correct reserved field and type but end before the entry count.
    cases.push_back(
        {"ShortHeader", std::vector<uint8_t>(good.begin(), good.begin() + 4), "not an icon file"});
    // 22 bytes are the 6-byte header and exactly one 16-byte entry.
    std::vector<uint8_t> shortTable(good.begin(), good.begin() + 22);
    shortTable[4] = 2;  // two entries claimed, one present
    cases.push_back({"ShortTable", shortTable, "icon directory is cut short"});
    // With a count of 0 the bare header is a complete directory, so the refusal is about the
    // absent entry and not about a short table.
    std::vector<uint8_t> noEntries(good.begin(), good.begin() + 6);
    noEntries[4] = 0;
    cases.push_back({"NoEntries", noEntries, "icon entry not present"});
    Entry png;
    png.png = true;
    cases.push_back({"PngEntry", BuildIcon({png}), "PNG-compressed icons are not supported"});
    Entry wide;
    wide.width = 0;  // 256 pixels
    cases.push_back({"ZeroWidth", BuildIcon({wide}), "icons of 256 pixels are not supported"});
    Entry high;
    high.height = 0;
    cases.push_back({"ZeroHeight", BuildIcon({high}), "icons of 256 pixels are not supported"});
    return cases;
}

class IcoRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(IcoRefusalTest, FailsWithAReason) {
    TempDir dir;
    const std::string file = dir.File("bad.ico");
    testing_support::WriteBytes(file, GetParam().bytes);
    CRasterImage image;
    EXPECT_FALSE(image.Load(file.c_str(), FORMAT_ICO));
    EXPECT_FALSE(image.IsValid());
    // The exact text matters: several cases fail at neighbouring checks, and only the reason shows
    // which one refused the file.
    EXPECT_STREQ(image.m_info.errorText, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Files, IcoRefusalTest, ::testing::ValuesIn(Refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IcoLoad, ShortFileKeepsZeroedRows) {
    std::vector<uint8_t> bytes = BuildIcon({Entry{}});
    // The whole file would be 766 bytes; this keeps 136, while the directory still states the full
    // image size.
    bytes.resize(6 + 16 + 40 + 64 + 10);  // palette and ten pixel bytes
    TempDir dir;
    const std::string file = dir.File("short.ico");
    testing_support::WriteBytes(file, bytes);
    CRasterImage image;
    ASSERT_TRUE(image.Load(file.c_str(), FORMAT_ICO));
    EXPECT_EQ(image.m_info.pBits[9], bytes.back());
    // The uncut file has 71 here (10 * 7 + 1) and 250 in the last byte, so a zero shows that the
    // rest of the buffer was cleared, not filled from elsewhere.
    EXPECT_EQ(image.m_info.pBits[10], 0);
    EXPECT_EQ(image.m_info.pBits[image.m_header.biSizeImage - 1], 0);
}

struct SaveCase {
    uint16_t depth;
    int32_t side;
    // The sum of 62 bytes of headers, palette, colour rows and mask. For depth 8 and side 32: 62 +
    // 1024 + 1024 + 128 = 2238. For depth 1 and side 8: 62 + 8 + 32 + 32 = 134, both kinds of row
    // being padded to 4 bytes.
    size_t fileBytes;
};

class IcoSaveTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(IcoSaveTest, WritesOneEntryWithOpaqueMask) {
    const SaveCase& c = GetParam();
    CRasterImage image;
    testing_support::FillPattern(image, c.side, c.side, c.depth);
    TempDir dir;
    const std::string file = dir.File("out.ico");
    ASSERT_TRUE(image.Save(file.c_str(), FORMAT_ICO));

    const std::vector<uint8_t> bytes = testing_support::ReadBytes(file);
    ASSERT_EQ(bytes.size(), c.fileBytes);
    const uint32_t palette = image.GetPaletteBytes();
    const uint32_t pixels = image.m_header.biSizeImage;
    // Reserved, type and count take two bytes each, then come width, height, colour count and a
    // reserved byte. The colour count has only one byte, so 256 colours are stored as 0.
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 10);
    EXPECT_EQ(head, (std::vector<uint8_t>{0, 0, 1, 0, 1, 0, uint8_t(c.side), uint8_t(c.side),
                                          uint8_t(image.m_header.biClrUsed), 0}));
    EXPECT_EQ(bytes[10] | bytes[11] << 8, 0);  // wPlanes
    EXPECT_EQ(bytes[12] | bytes[13] << 8, c.depth);
    // The stated size covers everything after the 22-byte directory, mask included.
    EXPECT_EQ(Le32At(bytes, 14), c.fileBytes - 22);
    EXPECT_EQ(Le32At(bytes, 18), 22u);

    BITMAPINFOHEADER header;
    std::memcpy(&header, bytes.data() + 22, sizeof header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, c.side);
    EXPECT_EQ(header.biHeight, 2 * c.side);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, c.depth);
    EXPECT_EQ(header.biCompression, 0u);
    // Unlike the doubled height above, this size leaves the mask out.
    EXPECT_EQ(header.biSizeImage, pixels);
    EXPECT_EQ(header.biClrUsed, 0u);
    EXPECT_EQ(header.biClrImportant, 0u);

    EXPECT_EQ(std::memcmp(bytes.data() + 62, image.GetPalette(), palette), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 62 + palette, image.m_info.pBits, pixels), 0);
    // A zero mask bit means the pixel is drawn, so the mask must be zero to its last byte, row
    // padding included.
    for (size_t i = 62 + palette + pixels; i < bytes.size(); ++i) {
        ASSERT_EQ(bytes[i], 0) << "mask byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, IcoSaveTest,
                         ::testing::Values(SaveCase{8, 32, 2238}, SaveCase{4, 16, 318},
                                           SaveCase{1, 8, 134}),
                         [](const auto& info) {
                             return "Bits" + std::to_string(info.param.depth);
                         });

// Width and height have one byte each in the directory, so 255 is the largest side that can be
// written as itself; either side at 256 is refused. A refused save must leave the image usable.
TEST(IcoSave, RefusesTrueColourAndLargeImages) {
    struct {
        int32_t width, height;
        uint16_t depth;
        bool saves;
    } cases[] = {{16, 16, 24, false}, {256, 8, 8, false}, {8, 256, 8, false}, {255, 255, 8, true}};
    TempDir dir;
    for (const auto& c : cases) {
        CRasterImage image;
        testing_support::FillPattern(image, c.width, c.height, c.depth);
        const std::string file = dir.File("out.ico");
        EXPECT_EQ(image.Save(file.c_str(), FORMAT_ICO), c.saves) << c.width << "x" << c.height;
        EXPECT_STREQ(image.m_info.errorText, c.saves ? "" : kCantSave);
        EXPECT_TRUE(image.IsValid());
    }
}

TEST(IcoSave, EmptyImageHasAReasonAndUncreatableFileNone) {
    TempDir dir;
    CRasterImage empty;
    EXPECT_FALSE(empty.Save(dir.File("empty.ico").c_str(), FORMAT_ICO));
    EXPECT_STREQ(empty.m_info.errorText, kEmptyImage);
    EXPECT_FALSE(std::filesystem::exists(dir.File("empty.ico")));

    // A fresh image, so the empty text below cannot be left over from the failure above.
    CRasterImage image;
    testing_support::FillPattern(image, 4, 4, 4);
    EXPECT_FALSE(image.Save(dir.File("no/such/folder/out.ico").c_str(), FORMAT_ICO));
    EXPECT_STREQ(image.m_info.errorText, "");
}

TEST(IcoSave, FailedWriteIsNotASave) {
    TempDir dir;
    CRasterImage image;
    testing_support::FillPattern(image, 32, 32, 8);
    // The icon needs 2238 bytes, far above this limit, so the write cannot complete.
    testing_support::FileSizeLimit limit(100);
    EXPECT_FALSE(image.Save(dir.File("full.ico").c_str(), FORMAT_ICO));
}

TEST(IcoRoundTrip, SaveThenLoadKeepsEverything) {
    TempDir dir;
    for (uint16_t depth : {1, 4, 8}) {
        const std::string file = dir.File("round" + std::to_string(depth) + ".ico");
        CRasterImage saved;
        // Unequal sides expose swapped dimensions, and 23 pixels do not fill a padded row at these
        // depths: 8-bit rows take 24 bytes. The pixel comparison below spans the whole image size,
        // so it covers that padding too.
        testing_support::FillPattern(saved, 23, 11, depth);
        ASSERT_TRUE(saved.Save(file.c_str(), FORMAT_ICO));
        CRasterImage loaded;
        ASSERT_TRUE(loaded.Load(file.c_str(), FORMAT_ICO)) << depth;
        EXPECT_EQ(loaded.m_header.biWidth, 23);
        EXPECT_EQ(loaded.m_header.biHeight, 11);
        EXPECT_EQ(loaded.m_header.biBitCount, depth);
        EXPECT_EQ(loaded.GetBlockSize(), saved.GetBlockSize());
        EXPECT_EQ(std::memcmp(loaded.GetPalette(), saved.GetPalette(), saved.GetPaletteBytes()), 0);
        EXPECT_EQ(std::memcmp(loaded.m_info.pBits, saved.m_info.pBits, saved.m_header.biSizeImage),
                  0);
    }
}

}  // namespace
