/*
 * Checks how CRasterImage lays out, fills, hands over and releases its pixel memory. Create makes
 * one block holding a 40-byte header, the palette and then the rows, and m_header and m_info must
 * agree with it. The palette tests write through the setters and read back both the entries and
 * the first pixel byte, which lies right behind the palette. The ownership tests follow the block
 * pointer as it is moved, shared or released between images.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "image/raster_image.h"
#include "tests/support/test_support.h"

namespace {

// The requested depth goes in and the other fields are what must come out. Depths that are not
// held are raised to 1, 4 or 8 bits, and those above 8 become 24: 2 gives 4, 5 gives 8, 32 gives
// 24.
struct CreateCase {
    int32_t width, height;
    uint16_t requested, depth;
    uint32_t clrUsed;
    int32_t rowBytes;
    uint32_t blockSize;
};

class CreateTest : public ::testing::TestWithParam<CreateCase> {};

// Rows are padded to a multiple of 4 bytes. Ten pixels at 4 bits take 5 bytes, padded to 8, so the
// block is 40 + 16 * 4 + 8 = 112 bytes.
TEST_P(CreateTest, LaysOutHeldDepth) {
    const CreateCase& c = GetParam();
    CRasterImage image;
    uint8_t* block = image.Create(c.width, c.height, c.requested);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(image.m_header.biBitCount, c.depth);
    EXPECT_EQ(image.m_header.biClrUsed, c.clrUsed);
    EXPECT_EQ(image.m_info.rowBytes, c.rowBytes);
    EXPECT_EQ(image.m_header.biSizeImage, uint32_t(c.rowBytes * c.height));
    EXPECT_EQ(image.GetBlockSize(), c.blockSize);
    // Each palette entry takes 4 bytes. At 24 bits clrUsed is 0, so the pixels start at byte 40.
    EXPECT_EQ(image.GetBits(), block + 40 + 4 * c.clrUsed);
    EXPECT_EQ(image.m_info.pBits, image.GetBits());
    EXPECT_EQ(image.m_info.colorType, c.depth <= 8 ? COLORTYPE_INDEXED : COLORTYPE_RGB);
    // The header copy in the block matches m_header.
    EXPECT_EQ(std::memcmp(block, &image.m_header, 40), 0);
    EXPECT_EQ(image.m_header.biSize, 40u);
    EXPECT_EQ(image.m_header.biPlanes, 1);
    EXPECT_EQ(image.m_header.biXPelsPerMeter, 0);
    // Palette and pixels both start zeroed, so a caller may fill only part of them.
    for (uint32_t i = 40; i < image.GetBlockSize(); ++i) {
        ASSERT_EQ(block[i], 0) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, CreateTest,
    ::testing::Values(CreateCase{4, 2, 0, 1, 2, 4, 56}, CreateCase{1, 1, 1, 1, 2, 4, 52},
                      CreateCase{10, 1, 2, 4, 16, 8, 112}, CreateCase{10, 1, 4, 4, 16, 8, 112},
                      CreateCase{3, 1, 5, 8, 256, 4, 1068}, CreateCase{3, 2, 16, 24, 0, 12, 64},
                      CreateCase{3, 2, 24, 24, 0, 12, 64}, CreateCase{3, 2, 32, 24, 0, 12, 64}));

TEST(CreateLimits, RefusesEmptyAndOversizedBlocks) {
    // 65536 x 65536 at 24 bits needs 3 * 2^32 bytes, which wraps to 0 in 32-bit arithmetic, so the
    // size must be checked in a wider type. INT32_MAX overflows in the width of a single row.
    struct {
        int32_t w, h;
        uint16_t bits;
    } cases[] = {{0, 5, 24}, {5, 0, 24},         {-1, 5, 8},
                 {5, -3, 8}, {65536, 65536, 24}, {INT32_MAX, 1, 24}};
    for (const auto& c : cases) {
        CRasterImage image;
        // The image holds a valid block first, so a refused Create must also drop the old one and
        // leave no stale pixel pointer.
        testing_support::FillPattern(image, 2, 2, 8);
        EXPECT_EQ(image.Create(c.w, c.h, c.bits), nullptr) << c.w << "x" << c.h;
        EXPECT_FALSE(image.IsValid());
        EXPECT_EQ(image.GetBits(), nullptr);
        EXPECT_EQ(image.m_info.pBits, nullptr);
    }
}

TEST(RasterImage, ConstructedDefaults) {
    CRasterImage image;
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetBits(), nullptr);
    EXPECT_EQ(image.GetPalette(), nullptr);
    EXPECT_EQ(image.GetPaletteBytes(), 0u);
    EXPECT_EQ(image.m_header.biSize, 40u);
    EXPECT_EQ(image.m_info.transparentIndex, -1);
    EXPECT_EQ(image.m_info.jpegQuality, 75);
    uint8_t r, g, b;
    // With no palette the call returns false, and r, g and b must not be read afterwards.
    EXPECT_FALSE(image.GetPaletteColor(0, &r, &g, &b));
}

TEST(RasterImage, IsInsideEdges) {
    CRasterImage image;
    image.Create(5, 3, 24);
    EXPECT_FALSE(image.IsInside(-1, 0));
    EXPECT_FALSE(image.IsInside(5, 0));
    EXPECT_FALSE(image.IsInside(0, 3));
    // The upper bounds are exclusive: in a 5x3 image the last pixel is (4, 2).
    EXPECT_TRUE(image.IsInside(4, 2));
    EXPECT_TRUE(image.IsInside(0, 0));
}

TEST(Palette, ChannelsRgbQuadsAndGrey) {
    CRasterImage image;
    image.Create(2, 2, 8);
    uint8_t red[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = uint8_t(255 - i);
    }
    // A null green or blue channel repeats red, so entry 10 is 255 - 10 = 245 in all three.
    image.SetPaletteChannels(256, red, nullptr, nullptr);
    uint8_t r, g, b;
    ASSERT_TRUE(image.GetPaletteColor(10, &r, &g, &b));
    EXPECT_EQ(r, 245);
    EXPECT_EQ(g, 245);
    EXPECT_EQ(b, 245);

    CRasterImage four;
    four.Create(2, 2, 4);
    std::vector<uint8_t> triples(300 * 3 + 3, 9);  // one spare triple marks overrun
    for (size_t i = 0; i < 16 * 3; ++i) {
        triples[i] = uint8_t(i);
    }
    // 300 entries are offered to a palette of 16, and the count must be cut to fit. Entry 15
    // starts at byte 45 of the triples; one entry more would put 9s into the first pixels.
    four.SetPaletteRGB(triples.data(), 300);
    ASSERT_TRUE(four.GetPaletteColor(15, &r, &g, &b));
    EXPECT_EQ(r, 45);
    EXPECT_EQ(g, 46);
    EXPECT_EQ(b, 47);
    EXPECT_EQ(four.GetBits()[0], 0) << "palette write ran into the pixels";

    // The grey step is 256 divided by the number of entries, so 16 colours end at 240 and two
    // colours are 0 and 128, never 255.
    four.SetGreyPalette();
    for (int i = 0; i < 16; ++i) {
        const RGBQUAD q = four.GetPalette()[i];
        EXPECT_EQ(q.rgbRed, i * 16);
        EXPECT_EQ(q.rgbBlue, i * 16);
        EXPECT_EQ(q.rgbReserved, 0);
    }
    CRasterImage mono;
    mono.Create(1, 1, 1);
    mono.SetGreyPalette();
    EXPECT_EQ(mono.GetPalette()[1].rgbRed, 128);

    RGBQUAD quads[300] = {};
    quads[255].rgbGreen = 77;
    // Entry 255 is the last that fits; the remaining 44 quads must be ignored.
    image.SetPaletteQuads(quads, 300);
    EXPECT_EQ(image.GetPalette()[255].rgbGreen, 77);

    CRasterImage rgb;
    rgb.Create(2, 2, 24);
    rgb.SetGreyPalette();  // no palette: nothing written
    EXPECT_EQ(rgb.GetBits()[0], 0);
}

TEST(RasterImage, SwapRedBlue) {
    uint8_t row[7] = {1, 2, 3, 4, 5, 6, 7};
    // The length counts bytes, so the seventh byte stays as it is.
    CRasterImage::SwapRedBlue(row, 6);
    const uint8_t expected[7] = {3, 2, 1, 6, 5, 4, 7};
    EXPECT_EQ(std::memcmp(row, expected, 7), 0);
    CRasterImage::SwapRedBlue(nullptr, 6);
    CRasterImage::SwapRedBlue(row, 0);
}

TEST(Ownership, TransferMovesBlockAndResetsSource) {
    CRasterImage a, b;
    testing_support::FillPattern(b, 4, 3, 8);
    b.m_info.frameCount = 7;
    uint8_t* block = b.m_pDib;
    a.Create(2, 2, 24);
    // The block changes hands without a copy, which is why the pointer itself is compared. The
    // source returns to its constructed defaults and can be used again.
    a.Transfer(&b);
    EXPECT_EQ(a.m_pDib, block);
    EXPECT_EQ(a.m_header.biWidth, 4);
    EXPECT_EQ(a.m_info.frameCount, 7);
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(b.m_header.biSize, 40u);
    EXPECT_EQ(b.m_info.transparentIndex, -1);
    EXPECT_EQ(b.m_info.jpegQuality, 75);

    a.Transfer(nullptr);
    EXPECT_EQ(a.m_pDib, block);
}

TEST(Ownership, SharedBlockOutlivesBorrower) {
    CRasterImage owner;
    testing_support::FillPattern(owner, 3, 3, 24);
    const std::vector<uint8_t> before = testing_support::RowPixels(owner, 1);
    {
        // The borrower is destroyed at the end of this scope and must not free the block, since
        // pBlockOwner names another image. The owner has to outlive its borrowers.
        CRasterImage borrower;
        EXPECT_EQ(borrower.ShareFrom(&owner), &borrower);
        EXPECT_EQ(borrower.m_pDib, owner.m_pDib);
        EXPECT_EQ(borrower.m_info.pBlockOwner, &owner);
    }
    EXPECT_EQ(testing_support::RowPixels(owner, 1), before);
    CRasterImage fresh;
    fresh.ShareFrom(nullptr);
    EXPECT_FALSE(fresh.IsValid());
}

TEST(Ownership, ReleasedPixelsKeepTheMetadataAndSpareAnOwnersBlock) {
    CRasterImage owner;
    testing_support::FillPattern(owner, 3, 3, 24);
    const std::vector<uint8_t> before = testing_support::RowPixels(owner, 1);
    CRasterImage borrower;
    borrower.ShareFrom(&owner);
    // Releasing a borrower only lets go of its pointer; the owner's pixels stay readable.
    borrower.ReleasePixels();
    EXPECT_FALSE(borrower.IsValid());
    EXPECT_EQ(testing_support::RowPixels(owner, 1), before);

    owner.m_exif = {1, 2, 3};
    owner.m_iccProfile = {4, 5};
    owner.m_orientation = 6;
    // One alpha byte for each of the 3 * 3 pixels. Alpha goes with the pixels, while EXIF, profile
    // and orientation remain.
    owner.m_alpha.assign(9, 128);
    owner.ReleasePixels();
    EXPECT_FALSE(owner.IsValid());
    EXPECT_EQ(owner.m_info.pBits, nullptr);
    EXPECT_FALSE(owner.HasAlpha());
    EXPECT_EQ(owner.m_exif, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(owner.m_iccProfile, (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(owner.m_orientation, 6);
}

}  // namespace
