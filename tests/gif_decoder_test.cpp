/*
 * Builds small GIF streams in memory with GifBytes, puts them in a temporary file and loads them
 * back, then compares pixels, palette, frame details, warnings and error text with values worked
 * out by hand. Most tests go through LoadGif and a CRasterImage; the frame index test drives
 * CRasterImageGIF directly because it has to set the index before loading. The parameterised
 * suites cover palette changes for a transparent index and the row order of interlaced images. The
 * others feed the LZW decoder hand-made code lists, including full, looping and cut-off ones, and
 * check which streams are refused and with what message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>

#include "codecs/gif.h"
#include "tests/support/gif_bytes.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// Load takes a path, so the bytes go through a real file. The image belongs to the caller, who can
// still read m_info.errorText and m_warnings from it after the call, whether it succeeded or not.
bool LoadGif(const std::vector<uint8_t>& bytes, CRasterImage& image) {
    TempDir dir;
    WriteBytes(dir.File("t.gif"), bytes);
    return image.Load(dir.File("t.gif").c_str(), FORMAT_GIF);
}

// A failed lookup is recorded with EXPECT_TRUE, and the test goes on with whatever c holds, which
// starts as zeros.
Rgb PaletteAt(const CRasterImage& image, int i) {
    Rgb c{};
    EXPECT_TRUE(image.GetPaletteColor(i, &c[0], &c[1], &c[2]));
    return c;
}

const Rgb kBlack{0, 0, 0};
const Rgb kWhite{255, 255, 255};

}  // namespace

// One global colour table plus one control extension, with the outcome after loading. Bit 0 of
// flags says whether index counts as transparent; when it is clear, expectedIndex is -1 although
// the stream still carries an index.
struct TransparencyCase {
    const char* name;
    std::vector<Rgb> table;
    uint8_t flags;
    uint8_t index;
    int32_t expectedIndex;
    std::map<int, Rgb> expected;  // palette entries to check
};

class GifTransparency : public ::testing::TestWithParam<TransparencyCase> {};

// The image uses code size 8 even for 16-colour tables, so the picture is 8-bit and entries past
// the file's own table can be looked up. The delay of 37 is expected in each case, including the
// one whose transparency flag is clear.
TEST_P(GifTransparency, PaletteFollowsTheTransparentIndex) {
    const TransparencyCase& c = GetParam();
    const auto bytes = GifBytes()
                           .Header(2, 1, c.table)
                           .ControlExtension(c.flags, 37, c.index)
                           .Image(2, 1, 8, RootCodes(8, {1, 2}))
                           .Trailer()
                           .bytes();
    CRasterImage image;
    ASSERT_TRUE(LoadGif(bytes, image));
    EXPECT_EQ(image.m_header.biBitCount, 8);
    EXPECT_EQ(image.m_info.transparentIndex, c.expectedIndex);
    EXPECT_EQ(image.m_info.frameDelay, 37);
    for (const auto& [entry, colour] : c.expected) {
        EXPECT_EQ(PaletteAt(image, entry), colour) << "entry " << entry;
    }
}

// Replaces one of the n colours, so the table keeps its size. The index is not checked: at must be
// below n.
std::vector<Rgb> WithWhiteAt(size_t n, size_t at) {
    auto table = Colours(n);
    table[at] = kWhite;
    return table;
}

// With 16 colours and index 5, entry 5 turns black and the unused entries 16 to 255 turn white. A
// full table has no unused entries: without a white of its own it gives up entry 255, while a
// white at entry 100 leaves 255 alone. Where 255 is itself the transparent index, white wins over
// black. Index 20 lies past a 16-colour table, so no file colour turns black and entry 20 is white
// like its neighbours.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifTransparency,
    ::testing::Values(
        TransparencyCase{
            "Index5Of16",
            Colours(16),
            1,
            5,
            5,
            {{4, Colours(16)[4]}, {5, kBlack}, {15, Colours(16)[15]}, {16, kWhite}, {255, kWhite}}},
        TransparencyCase{"Index7Of256WithoutWhite",
                         Colours(256),
                         1,
                         7,
                         7,
                         {{7, kBlack}, {254, Colours(256)[254]}, {255, kWhite}}},
        TransparencyCase{"Index255Of256WithoutWhite", Colours(256), 1, 255, 255, {{255, kWhite}}},
        TransparencyCase{"Index7Of256WithWhite",
                         WithWhiteAt(256, 100),
                         1,
                         7,
                         7,
                         {{7, kBlack}, {100, kWhite}, {255, Colours(256)[255]}}},
        TransparencyCase{
            "Index20Of16", Colours(16), 1, 20, 20, {{5, Colours(16)[5]}, {20, kWhite}}},
        TransparencyCase{"FlagClear",
                         Colours(16),
                         0,
                         5,
                         -1,
                         {{5, Colours(16)[5]}, {15, Colours(16)[15]}, {16, kBlack}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Loads two files into the same object, so anything the first load leaves behind in the palette or
// in m_info would show up after the second.
TEST(GifDecoder, FileAfterATransparentOneKeepsItsOwnPalette) {
    CRasterImage image;
    ASSERT_TRUE(LoadGif(GifBytes()
                            .Header(1, 1, Colours(16))
                            .ControlExtension(1, 0, 3)
                            .Image(1, 1, 4, RootCodes(4, {3}))
                            .Trailer()
                            .bytes(),
                        image));
    // Makes sure the first load really set the index; otherwise the -1 below could be a default
    // and not the result of a reset.
    ASSERT_EQ(image.m_info.transparentIndex, 3);
    // Same table and pixel, but no control extension: nothing in this stream sets a transparent
    // index.
    ASSERT_TRUE(LoadGif(
        GifBytes().Header(1, 1, Colours(16)).Image(1, 1, 4, RootCodes(4, {3})).Trailer().bytes(),
        image));
    EXPECT_EQ(image.m_info.transparentIndex, -1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(PaletteAt(image, i), Colours(16)[size_t(i)]) << i;
    }
    EXPECT_EQ(PaletteAt(image, 16), kBlack);  // not filled white
}

// Element k names the picture row, counted from the top, where the k-th row of the data is stored.
// The list may be longer than height, for streams that carry surplus rows, but each picture row
// must occur in it at least once.
struct InterlaceCase {
    int height;
    std::vector<int> pictureRowOfDataRow;
};

class GifInterlace : public ::testing::TestWithParam<InterlaceCase> {};

// Data row k is filled with the value k + 1, so a stored row tells which data row it came from and
// 0 is left to mean never written. Code size 4 has roots up to 15, which limits a case to 15 data
// rows.
TEST_P(GifInterlace, DataRowsLandInPassOrder) {
    const InterlaceCase& c = GetParam();
    std::vector<int> pixels;
    std::map<int, int> finalValue;  // picture row -> last data row stored there
    for (size_t k = 0; k < c.pictureRowOfDataRow.size(); ++k) {
        pixels.insert(pixels.end(), {int(k) + 1, int(k) + 1});
        // Later data rows overwrite earlier ones. For height 3 with the eight rows 0, 2, 1, 0, 1,
        // 2, 0, 0, picture rows 0, 1 and 2 end up holding 8, 5 and 6.
        finalValue[c.pictureRowOfDataRow[k]] = int(k) + 1;
    }
    CRasterImage image;
    ASSERT_TRUE(LoadGif(GifBytes()
                            .Header(2, c.height, Colours(16))
                            .Image(2, c.height, 4, RootCodes(4, pixels), true)
                            .Trailer()
                            .bytes(),
                        image));
    ASSERT_EQ(image.m_header.biHeight, c.height);
    for (int y = 0; y < c.height; ++y) {
        // at() throws if a case leaves out a picture row, so an incomplete list cannot pass
        // unnoticed.
        const uint8_t v = uint8_t(finalValue.at(y));
        EXPECT_EQ(TopRow(image, y), (std::vector<uint8_t>{v, v})) << "row " << y;
    }
}

// The four passes start at rows 0, 4, 2 and 1 with steps of 8, 8, 4 and 2. Height 13 therefore
// reads 0 8, then 4 12, then 2 6 10, then the odd rows. At height 3 the second pass has no row at
// all and the order is 0, 2, 1.
INSTANTIATE_TEST_SUITE_P(
    Heights, GifInterlace,
    ::testing::Values(InterlaceCase{1, {0}}, InterlaceCase{2, {0, 1}}, InterlaceCase{3, {0, 2, 1}},
                      InterlaceCase{4, {0, 2, 1, 3}}, InterlaceCase{5, {0, 4, 2, 1, 3}},
                      InterlaceCase{13, {0, 8, 4, 12, 2, 6, 10, 1, 3, 5, 7, 9, 11}},
                      // Rows past the fourth pass sweep down from row 0, then stay on row 0.
                      InterlaceCase{3, {0, 2, 1, 0, 1, 2, 0, 0}}),
    [](const auto& info) {
        // Height 3 occurs twice, and test names within a suite must be unique, so the number of
        // data rows goes into the name as well.
        return "Height" + std::to_string(info.param.height) + "Rows" +
               std::to_string(info.param.pictureRowOfDataRow.size());
    });

// The frames differ in size, delay and transparent index, so taking any value from the wrong one
// would be noticed. The picture gets the 3 x 2 size of its image descriptor, not the 5 x 5 of the
// screen.
TEST(GifDecoder, ReadsOnlyTheFirstOfThreeFrames) {
    const auto bytes = GifBytes()
                           .Header(5, 5, Colours(4))
                           .Comment("three frames")
                           .ControlExtension(0, 11, 0)
                           .Image(3, 2, 2, RootCodes(2, {1, 2, 3, 3, 2, 1}))
                           .ControlExtension(1, 22, 2)
                           .Image(4, 4, 2, RootCodes(2, std::vector<int>(16, 2)))
                           .ControlExtension(1, 33, 1)
                           .Image(5, 5, 2, RootCodes(2, std::vector<int>(25, 1)))
                           .Trailer()
                           .bytes();
    CRasterImage image;
    ASSERT_TRUE(LoadGif(bytes, image));
    EXPECT_EQ(image.m_header.biWidth, 3);
    EXPECT_EQ(image.m_header.biHeight, 2);
    EXPECT_EQ(TopRow(image, 0), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(TopRow(image, 1), (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_EQ(image.m_info.frameDelay, 11);
    EXPECT_EQ(image.m_info.transparentIndex, -1);  // the later extensions are not read
}

TEST(GifDecoder, FrameIndexOneResumesAfterTheFirstImageData) {
    // The read-ahead takes in the second frame along with the first image's
    // data; the frame count goes on from the first byte the data left unused.
    TempDir dir;
    WriteBytes(dir.File("t.gif"), GifBytes()
                                      .Header(4, 4, Colours(4))
                                      .Image(3, 1, 2, RootCodes(2, {1, 2, 3}))
                                      .ControlExtension(1, 22, 2)
                                      .Image(4, 1, 2, RootCodes(2, {3, 1, 1, 3}))
                                      .Trailer()
                                      .bytes());
    CRasterImageGIF codec;
    // Frames are counted from 0, so this selects the 4 x 1 image. It has to be set before
    // LoadFile, which reads the stream in one go.
    codec.m_info.frameIndex = 1;
    ASSERT_TRUE(codec.LoadFile(dir.File("t.gif").c_str()));
    EXPECT_EQ(codec.m_header.biWidth, 4);
    EXPECT_EQ(TopRow(codec, 0), (std::vector<uint8_t>{3, 1, 1, 3}));
    // Both values come from the control extension between the two images; the first image has none
    // of its own.
    EXPECT_EQ(codec.m_info.frameDelay, 22);
    EXPECT_EQ(codec.m_info.transparentIndex, 2);
}

// The local table has eight entries and the global one four, so pixels 6 and 7 have a colour only
// if the local table is in use.
TEST(GifDecoder, LocalTableReplacesTheGlobalOne) {
    const auto local = WithWhiteAt(8, 6);
    CRasterImage image;
    ASSERT_TRUE(LoadGif(GifBytes()
                            .Header(2, 1, Colours(4))
                            .Image(2, 1, 3, RootCodes(3, {6, 7}), false, local)
                            .Trailer()
                            .bytes(),
                        image));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(PaletteAt(image, i), local[size_t(i)]) << i;
    }
    EXPECT_EQ(TopRow(image, 0), (std::vector<uint8_t>{6, 7}));
}

TEST(GifDecoder, MinimumCodeSizes2To11Decode) {
    // Roots 3, 200, 1, then the first table entry (3, 200), at code widths
    // from 3 up to 12 bits.
    for (int minCodeSize : {2, 8, 9, 10, 11}) {
        // The end code is clear + 1 and the first free entry clear + 2. For size 8 the stream is
        // 256, 3, 200, 1, 258, 257. The code after a clear adds no entry, so 258 is made when 200
        // arrives, stands for 3, 200 and supplies the last two pixels.
        const int clear = 1 << minCodeSize;
        // With size 2 the roots end at 3, so 200 would not be a root there.
        const int root = minCodeSize == 2 ? 2 : 200;
        CRasterImage image;
        ASSERT_TRUE(LoadGif(GifBytes()
                                .Header(5, 1, Colours(minCodeSize == 2 ? 4 : 256))
                                .Image(5, 1, minCodeSize, {clear, 3, root, 1, clear + 2, clear + 1})
                                .Trailer()
                                .bytes(),
                            image))
            << minCodeSize << ": " << image.m_info.errorText;
        const uint8_t r = uint8_t(root);
        EXPECT_EQ(TopRow(image, 0), (std::vector<uint8_t>{3, r, 1, 3, r})) << minCodeSize;
        EXPECT_TRUE(image.m_warnings.empty()) << minCodeSize;
    }
}

// The table is full after the root at j = 3838, because 257 + 3838 is 4095. The remaining 361
// roots are read with no entry to add and no clear code, which must neither widen the codes past
// 12 bits nor overwrite an entry.
TEST(GifDecoder, FullTableWithoutClearKeepsDecodingAt12Bits) {
    // Each root after the first adds entry 257 + j = (r[j-1], r[j]); entries
    // run out at 4095 and the rest are read with the table frozen.
    std::vector<int> roots;
    for (int j = 0; j < 4200; ++j) {
        roots.push_back((j * 7 + 3) % 256);
    }
    std::vector<int> codes = RootCodes(8, roots);
    // Takes off the end code so that more codes can follow the roots; 257 puts it back at the end.
    codes.pop_back();
    // Code 300 is 257 + 43 and so stands for roots 42 and 43; 4095 is the last entry and stands
    // for roots 3837 and 3838. Together they show that early and late entries survive the frozen
    // stretch.
    codes.insert(codes.end(), {300, 4095, 257});
    std::vector<uint8_t> expected(roots.begin(), roots.end());
    expected.insert(expected.end(), {uint8_t(roots[42]), uint8_t(roots[43]), uint8_t(roots[3837]),
                                     uint8_t(roots[3838])});

    const int width = int(expected.size());
    CRasterImage image;
    ASSERT_TRUE(LoadGif(
        GifBytes().Header(width, 1, Colours(256)).Image(width, 1, 8, codes).Trailer().bytes(),
        image));
    EXPECT_EQ(TopRow(image, 0), expected);
}

// Code size 3 makes 8 the clear code, 9 the end code and 10 the first entry, which the root 2
// creates as (1, 2). A code with no entry yet is read as the previous string plus its own first
// pixel, here 2 followed by 2.
TEST(GifDecoder, CodeAtAndAboveTheNextFreeEntryDecodeAlike) {
    // After 1, 2 the next free entry is 11; both 11 and 13 give "2 2".
    for (int code : {11, 13}) {
        CRasterImage image;
        ASSERT_TRUE(LoadGif(GifBytes()
                                .Header(4, 1, Colours(8))
                                .Image(4, 1, 3, {8, 1, 2, code, 9})
                                .Trailer()
                                .bytes(),
                            image));
        EXPECT_EQ(TopRow(image, 0), (std::vector<uint8_t>{1, 2, 2, 2})) << code;
    }
}

// Three data rows for a picture of two: the third must not replace a stored row, unlike surplus
// interlaced rows, which do overwrite.
TEST(GifDecoder, ExtraRowsOfANonInterlacedImageAreDropped) {
    CRasterImage image;
    ASSERT_TRUE(LoadGif(GifBytes()
                            .Header(2, 2, Colours(4))
                            .Image(2, 2, 2, RootCodes(2, {1, 1, 2, 2, 3, 3}))
                            .Trailer()
                            .bytes(),
                        image));
    EXPECT_EQ(TopRow(image, 0), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(TopRow(image, 1), (std::vector<uint8_t>{2, 2}));
}

// A stream that breaks off inside the image still loads, and the loss is reported as a warning.
// The warning counts complete rows only: six of eight pixels arrive, so the second row keeps its
// 2, 3 but the text says 1 of 2.
TEST(GifDecoder, TruncatedDataKeepsTheRowsDecodedSoFarAndSaysSo) {
    std::vector<int> codes = RootCodes(2, {1, 2, 3, 1, 2, 3});
    codes.pop_back();  // no end code
    auto bytes = GifBytes().Header(4, 2, Colours(4)).bytes();
    GifBytes cut;
    // Image descriptor for 4 x 2 pixels without a local table, then the minimum code size 2. It is
    // written by hand because the data after it has to be left unfinished.
    cut.Raw(bytes).Raw({0x2C, 0, 0, 0, 0, 4, 0, 2, 0, 0, 2});
    const auto data = PackCodes(2, codes);
    // The first sub-block is whole; the second announces 10 bytes, but the file ends after two.
    // Those two bytes add no pixels to the expected rows.
    cut.Raw({uint8_t(data.size())}).Raw(data).Raw({10, 0x55, 0x55});
    CRasterImage image;
    ASSERT_TRUE(LoadGif(cut.bytes(), image));
    EXPECT_EQ(TopRow(image, 0), (std::vector<uint8_t>{1, 2, 3, 1}));
    EXPECT_EQ(TopRow(image, 1), (std::vector<uint8_t>{2, 3, 0, 0}));
    EXPECT_EQ(image.m_warnings, std::vector<std::string>{"file is cut short: 1 of 2 rows"});
}

TEST(GifDecoder, LoopingTableEndsTheImageQuietly) {
    // 7 above the next free entry becomes the old code; the entry made next
    // then names itself as prefix, so the third 7 would unwind forever.
    CRasterImage image;
    ASSERT_TRUE(LoadGif(
        GifBytes().Header(8, 1, Colours(4)).Image(8, 1, 2, {4, 1, 7, 7, 7, 5}).Trailer().bytes(),
        image));
    // The root gives 1 and the first 7 gives 1 1, the old string plus its first pixel. The second
    // 7 accounts for 0 0 1, and the third stores nothing, so the last two pixels stay 0. The load
    // still counts as a success.
    EXPECT_EQ(TopRow(image, 0), (std::vector<uint8_t>{1, 1, 1, 0, 0, 1, 0, 0}));
}

// Each case must fail, leave the image invalid and give its own reason.
TEST(GifDecoder, StreamsWithoutAnImageAreRefused) {
    const auto header = GifBytes().Header(2, 2, Colours(4)).bytes();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // The cases stop at successive stages of reading: signature, screen header, search for an
    // image, code size, pixel data and picture size. In the end-code case, code size 2 makes 5 the
    // end code, so the two roots after it are never reached. The image after the oversized control
    // extension is well formed, yet the file counts as holding none.
    const std::vector<Case> cases = {
        {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0}, "not a GIF file"},
        {"empty", {}, "not a GIF file"},
        {"signature only", {'G', 'I', 'F', '8', '9', 'a', 2, 0}, "GIF header is cut short"},
        {"no image descriptor", GifBytes().Raw(header).Comment("x").Trailer().bytes(),
         "GIF file holds no image"},
        {"control extension of size 5",
         GifBytes()
             .Raw(header)
             .Raw({0x21, 0xF9, 5, 1, 0, 0, 0, 0, 0})
             .Image(2, 2, 2, RootCodes(2, {1, 1, 1, 1}))
             .bytes(),
         "GIF file holds no image"},
        // No pixel to show: a blank picture would pass for the file's.
        {"minimum code size 1",
         GifBytes().Raw(header).Image(2, 2, 1, RootCodes(1, {1, 1, 1, 1})).Trailer().bytes(),
         "GIF minimum code size is not 2 to 11"},
        {"minimum code size 12",
         GifBytes().Raw(header).Image(2, 2, 12, {4096, 1, 1, 1, 1, 4097}).Trailer().bytes(),
         "GIF minimum code size is not 2 to 11"},
        {"image data missing",
         GifBytes().Raw(header).Raw({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0}).bytes(),
         "GIF image data is missing"},
        {"end code first", GifBytes().Raw(header).Image(2, 2, 2, {5, 1, 1}).Trailer().bytes(),
         "GIF image data holds no pixel"},
        {"no data sub-block",
         GifBytes().Raw(header).Raw({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 0, 0x3B}).bytes(),
         "GIF image data holds no pixel"},
        {"zero width", GifBytes().Raw(header).Image(0, 2, 2, RootCodes(2, {})).Trailer().bytes(),
         "cannot make an image of 0\u00d72 pixels"},
        {"zero height", GifBytes().Raw(header).Image(2, 0, 2, RootCodes(2, {})).Trailer().bytes(),
         "cannot make an image of 2\u00d70 pixels"},
    };
    // Linux lists the open descriptors of the process here. The listing itself holds one open
    // while it counts, but it does so both times, so the comparison is not affected.
    const auto openFiles = [] {
        const std::filesystem::directory_iterator fds("/proc/self/fd");
        return std::distance(begin(fds), end(fds));
    };
    const auto filesBefore = openFiles();
    for (const Case& c : cases) {
        CRasterImage image;
        // Starts from a valid picture, so the IsValid check shows that a refused load drops the
        // old one and does not just leave an empty image empty.
        image.Create(3, 3, 8);
        EXPECT_FALSE(LoadGif(c.bytes, image)) << c.name;
        EXPECT_FALSE(image.IsValid()) << c.name;
        EXPECT_STREQ(image.m_info.errorText, c.reason) << c.name;
    }
    EXPECT_EQ(openFiles(), filesBefore) << "every refused stream is closed";
}

TEST(GifDecoder, MissingFileIsRefused) {
    TempDir dir;
    CRasterImage image;
    EXPECT_FALSE(image.Load(dir.File("none.gif").c_str(), FORMAT_GIF));
    // A file that cannot be opened leaves no message, so callers have to go by the return value
    // and not by errorText.
    EXPECT_STREQ(image.m_info.errorText, "");
}
