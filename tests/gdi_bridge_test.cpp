/*
 * Checks both directions between CRasterImage and GDI: painting a picture into a device context
 * with Draw, and building an image from a bitmap handle. The Draw tests fill an image with a known
 * pattern, paint it on a small DibSurface and compare each surface pixel with the source pixel
 * that the centre rule selects. Centre computes that rule separately from Draw, so the two can be
 * held against each other. The read-back tests compare header, palette and pixel bytes, and the
 * last one chains both directions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "image/raster_image.h"
#include "tests/support/dib_surface.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::Bgr;
using testing_support::DibSurface;
using testing_support::FillPattern;
using testing_support::SourceColor;

// Surfaces are filled with this before drawing, so a pixel that still has it was not painted.
constexpr Bgr kMarker = {1, 2, 3};

// The source column or row under the centre of destination step d.
int32_t Centre(int64_t d, int64_t size, int64_t sourceSize) {
    // The centre of step d lies at (d + 1/2) * sourceSize / size; doubling both sides keeps this
    // in whole numbers, and the division rounds down. Shrinking 5 columns to 3 gives 5/6, 15/6 and
    // 25/6, so columns 0, 2 and 4. With d in 0 .. size - 1 the result stays inside the source.
    return static_cast<int32_t>((2 * d + 1) * sourceSize / (2 * size));
}

TEST(Draw, ShrinkKeepsWholeSourcePixels) {
    CRasterImage image;
    FillPattern(image, 4, 2, 24);
    DibSurface surface(2, 1);
    ASSERT_TRUE(image.Draw(surface.dc(), 0, 0, 2, 1));
    // Centres fall on source columns 1 and 3 of the lower row.
    EXPECT_EQ(surface.At(0, 0), SourceColor(image, 1, 1));
    EXPECT_EQ(surface.At(1, 0), SourceColor(image, 3, 1));
    // If the pattern gave both source columns the same colour, the two checks above could not tell
    // them apart.
    EXPECT_NE(surface.At(0, 0), surface.At(1, 0));
}

TEST(Draw, EnlargeRepeatsEachPixelInASquare) {
    CRasterImage image;
    FillPattern(image, 2, 2, 24);
    DibSurface surface(4, 4);
    ASSERT_TRUE(image.Draw(surface.dc(), 0, 0, 4, 4));
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            // At exactly twice the size the centre rule comes down to halving: for x = 3 it gives
            // 7 * 2 / 8, which is column 1.
            EXPECT_EQ(surface.At(x, y), SourceColor(image, x / 2, y / 2)) << x << "," << y;
        }
    }
}

TEST(Draw, CentreRuleOnNonIntegerRatios) {
    CRasterImage image;
    FillPattern(image, 5, 3, 24);
    DibSurface narrow(3, 1);
    ASSERT_TRUE(image.Draw(narrow.dc(), 0, 0, 3, 1));
    // The single row comes from 1 * 3 / 2, so it is source row 1, the middle one.
    const int32_t shrunk[] = {0, 2, 4};
    for (int32_t x = 0; x < 3; ++x) {
        EXPECT_EQ(narrow.At(x, 0), SourceColor(image, shrunk[x], 1)) << x;
    }

    DibSurface tall(1, 7);
    ASSERT_TRUE(image.Draw(tall.dc(), 0, 0, 1, 7));
    // Three rows over seven steps follow (2 * y + 1) * 3 / 14: 3 and 9 give row 0; 15, 21 and 27
    // give row 1; 33 and 39 give row 2. The single column is 5 / 2, so column 2.
    const int32_t grown[] = {0, 0, 1, 1, 1, 2, 2};
    for (int32_t y = 0; y < 7; ++y) {
        EXPECT_EQ(tall.At(0, y), SourceColor(image, 2, grown[y])) << y;
    }
}

TEST(Draw, RefusesEmptyImageAndNullContext) {
    DibSurface surface(2, 2);
    surface.Fill(kMarker);
    CRasterImage empty;
    EXPECT_FALSE(empty.Draw(surface.dc(), 0, 0, 2, 2));
    CRasterImage image;
    FillPattern(image, 2, 2, 24);
    EXPECT_FALSE(image.Draw(nullptr, 0, 0, 2, 2));
    // Only the empty image was given this surface, so these pixels show that the refused call
    // painted nothing on it.
    EXPECT_EQ(surface.At(0, 0), kMarker);
    EXPECT_EQ(surface.At(1, 1), kMarker);
}

TEST(Draw, LeavesWholePixelModeSet) {
    CRasterImage image;
    FillPattern(image, 2, 2, 8);
    DibSurface surface(2, 2);
    ASSERT_TRUE(image.Draw(surface.dc(), 0, 0, 2, 2));
    // Setting a mode returns the one before it, so this call is how the test reads the mode that
    // Draw left behind.
    EXPECT_EQ(SetStretchBltMode(surface.dc(), BLACKONWHITE), COLORONCOLOR);
}

// Any rectangle, inside the surface or not: every surface pixel inside it
// takes the source pixel under its centre, every other keeps its colour, and
// the row padding stays clear.
struct DrawCase {
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    int32_t width, height;
    uint16_t depth;
    // The destination rectangle as passed to Draw. It may lie partly or wholly outside the
    // surface, and cx or cy may be negative.
    int32_t x, y, cx, cy;
    int32_t surfaceWidth, surfaceHeight;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case's name with
// it. Without it the message would show the struct's raw bytes.
void PrintTo(const DrawCase& c, std::ostream* out) {
    *out << c.name;
}

class DrawRectangle : public ::testing::TestWithParam<DrawCase> {};

TEST_P(DrawRectangle, PaintsCentreSourcesInsideSurfaceOnly) {
    const DrawCase& c = GetParam();
    CRasterImage image;
    FillPattern(image, c.width, c.height, c.depth);
    DibSurface surface(c.surfaceWidth, c.surfaceHeight);
    surface.Fill(kMarker);
    ASSERT_TRUE(image.Draw(surface.dc(), c.x, c.y, c.cx, c.cy));

    // A negative size spans x + cx .. x - 1 and runs the picture backwards.
    const int64_t left = c.cx < 0 ? int64_t{c.x} + c.cx : c.x;
    const int64_t top = c.cy < 0 ? int64_t{c.y} + c.cy : c.y;
    // The spans are kept in 64 bits because the products in Centre go far beyond 32 bits in the
    // HugeRectangle case.
    const int64_t width = c.cx < 0 ? -int64_t{c.cx} : c.cx;
    const int64_t height = c.cy < 0 ? -int64_t{c.cy} : c.cy;
    for (int32_t y = 0; y < c.surfaceHeight; ++y) {
        for (int32_t x = 0; x < c.surfaceWidth; ++x) {
            Bgr expected = kMarker;
            if (x >= left && x < left + width && y >= top && y < top + height) {
                // In a mirrored span the steps count from the far edge. With x = 4 and cx = -4 the
                // span is 0 .. 3, and surface column 0 is step 3, the last source column of a
                // picture 4 wide.
                const int64_t dx = c.cx < 0 ? left + width - 1 - x : x - left;
                const int64_t dy = c.cy < 0 ? top + height - 1 - y : y - top;
                expected =
                    SourceColor(image, Centre(dx, width, c.width), Centre(dy, height, c.height));
            }
            ASSERT_EQ(surface.At(x, y), expected) << "surface pixel " << x << "," << y;
        }
    }
    // A surface 5 pixels wide uses 15 of the 16 bytes in a row and has one to check; one 4 pixels
    // wide fills its 12 bytes and has none.
    for (int32_t row = 0; row < c.surfaceHeight; ++row) {
        for (int32_t i = c.surfaceWidth * 3; i < surface.stride(); ++i) {
            ASSERT_EQ(surface.bits()[row * surface.stride() + i], 0) << "padding of row " << row;
        }
    }
}

// The cases that lie wholly outside still expect Draw to succeed. MirroredAndClipped spans columns
// -2 .. 0, so only its last column shows, and that is step 0. In HugeRectangle surface pixel 0,0
// is step 1073741823 each way, the exact middle, which gives source column 1 and row 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawRectangle,
    ::testing::Values(DrawCase{"Shrink", 4, 2, 24, 0, 0, 2, 1, 2, 1},
                      DrawCase{"InsideNonIntegerRatio", 5, 3, 24, 1, 1, 3, 2, 6, 4},
                      DrawCase{"OverTopLeftEdge", 3, 2, 24, -2, -1, 7, 5, 4, 3},
                      DrawCase{"OverBottomRightEdge", 4, 4, 24, 2, 2, 5, 5, 5, 5},
                      DrawCase{"WhollyRightOfSurface", 4, 4, 24, 5, 0, 2, 2, 4, 4},
                      DrawCase{"WhollyAboveSurface", 4, 4, 24, 0, -3, 4, 3, 4, 4},
                      DrawCase{"MirroredBothWays", 4, 3, 24, 4, 3, -4, -3, 5, 4},
                      DrawCase{"MirroredAndClipped", 5, 2, 24, 1, 0, -3, 2, 5, 2},
                      DrawCase{"EightBitEnlarged", 6, 5, 8, 0, 0, 11, 7, 12, 8},
                      DrawCase{"FourBitOddNibbles", 11, 3, 4, 1, 0, 7, 3, 9, 3},
                      DrawCase{"OneBitOneToOne", 13, 2, 1, 0, 0, 13, 2, 13, 2},
                      DrawCase{"OneBitStretched", 13, 3, 1, 0, 0, 5, 9, 6, 9},
                      DrawCase{"HugeRectangle", 3, 2, 24, -1073741823, -1073741823, INT32_MAX,
                               INT32_MAX, 3, 3}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

TEST(ImageFromBitmap, NullHandleGivesEmptyImage) {
    CRasterImage image(static_cast<HBITMAP>(nullptr));
    EXPECT_FALSE(image.IsValid());
    // Even without a picture the header size and the settings must hold their defaults, so code
    // that reads them before a picture is loaded finds usable values.
    EXPECT_EQ(image.m_header.biSize, 40u);
    EXPECT_EQ(image.m_header.biWidth, 0);
    EXPECT_EQ(image.m_info.jpegQuality, 75);
    EXPECT_EQ(image.m_info.transparentIndex, -1);
    EXPECT_STREQ(image.m_info.errorText, "");
}

TEST(ImageFromBitmap, ReadsSectionRowsBottomFirst) {
    DibSurface surface(5, 3);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t i = 0; i < 15; ++i) {
            // Five pixels take 15 bytes and the row is padded to 16. The values run from 1 to 95
            // without repeating, so a shifted or swapped row cannot compare equal.
            surface.bits()[y * 16 + i] = uint8_t(y * 40 + i + 1);
        }
    }
    CRasterImage image(surface.bitmap());
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.m_header.biWidth, 5);
    EXPECT_EQ(image.m_header.biHeight, 3);
    EXPECT_EQ(image.m_header.biBitCount, 24);
    EXPECT_EQ(image.m_info.rowBytes, 16);
    EXPECT_EQ(image.GetPaletteBytes(), 0u);
    EXPECT_EQ(image.GetPalette(), nullptr);
    // With no palette at this depth the pixels follow directly on the 40-byte header.
    EXPECT_EQ(image.GetBits(), image.m_pDib + 40);
    // Covers all three rows of 16 bytes, padding included, so the image must keep the rows in the
    // section's own order.
    EXPECT_EQ(std::memcmp(image.m_info.pBits, surface.bits(), 48), 0);
    EXPECT_STREQ(image.m_info.errorText, "");
}

// Indexed sections read back at their own depth, colour table included.
class IndexedReadBack : public ::testing::TestWithParam<uint16_t> {};

TEST_P(IndexedReadBack, KeepsIndicesAndPalette) {
    CRasterImage source;
    // Seven pixels leave the last used byte partly filled at 1 and 4 bits, and leave one byte of
    // padding at 8 bits.
    FillPattern(source, 7, 3, GetParam());
    void* bits = nullptr;
    // The block at m_pDib starts with the header and has the colour table right after it, which is
    // the layout of a BITMAPINFO, so it can be passed as one.
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(source.m_pDib),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    std::memcpy(bits, source.m_info.pBits, source.m_header.biSizeImage);

    CRasterImage image(bitmap);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.m_header.biBitCount, GetParam());
    ASSERT_EQ(image.GetPaletteBytes(), source.GetPaletteBytes());
    EXPECT_EQ(std::memcmp(image.GetPalette(), source.GetPalette(), source.GetPaletteBytes()), 0);
    EXPECT_EQ(std::memcmp(image.m_info.pBits, source.m_info.pBits, source.m_header.biSizeImage), 0);
    // A bitmap that is still selected into a context cannot be deleted, so this also shows that
    // the constructor left the handle unselected and in the caller's hands.
    EXPECT_TRUE(DeleteObject(bitmap));
}

INSTANTIATE_TEST_SUITE_P(Depths, IndexedReadBack, ::testing::Values(1, 4, 8));

TEST(ImageFromBitmap, DrawThenReadBackGivesTheDrawnPicture) {
    CRasterImage source;
    FillPattern(source, 6, 4, 8);
    DibSurface surface(3, 2);
    ASSERT_TRUE(source.Draw(surface.dc(), 0, 0, 3, 2));
    CRasterImage result(surface.bitmap());
    ASSERT_TRUE(result.IsValid());
    EXPECT_EQ(result.m_header.biBitCount, 24);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            // At exactly half the size the centre rule gives 2 * x + 1: the odd source columns and
            // rows.
            EXPECT_EQ(SourceColor(result, x, y), SourceColor(source, 2 * x + 1, 2 * y + 1));
        }
    }
}

}  // namespace
