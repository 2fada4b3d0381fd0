/*
 * Checks the GDI functions declared in platform/gdi.h: selecting and deleting objects, creating
 * DIB sections, reading rows back with GetDIBits and painting with StretchDIBits. Refused calls
 * are tested as closely as successful ones, by their zero or null result and often by what they
 * leave untouched. Expected bytes are worked out by hand from the DIB layout: the bottom row comes
 * first, colours are stored as blue, green, red, and rows are padded to a multiple of four bytes.
 * Each test gives back its own contexts and bitmaps, and the order matters, since a selected
 * bitmap cannot be deleted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "tests/support/dib_surface.h"

namespace {

using testing_support::Bgr;
using testing_support::DibSurface;

// The other fields stay zero, which means BI_RGB and no explicit colour count. A BITMAPINFO has
// room for one colour only, so calls that need a colour table use IndexedInfo instead.
BITMAPINFO Header(int32_t width, int32_t height, uint16_t depth) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = depth;
    return info;
}

// A header followed by a full colour table.
struct IndexedInfo {
    // The header must stay first with the colours directly behind it, because info() passes the
    // struct off as a BITMAPINFO, which has this layout.
    BITMAPINFOHEADER header;
    // Sized for 8 bits per pixel, the largest table. Entries that a test does not set are zero and
    // so black.
    RGBQUAD colors[256];
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(this); }
};

TEST(Selection, StockBitmapAndOwnership) {
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    ASSERT_NE(first, nullptr);
    BITMAPINFO info = Header(2, 2, 24);
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);

    // SelectObject returns what was selected before. In a new context that is the stock bitmap,
    // one pixel with one bit.
    HBITMAP stock = SelectObject(first, bitmap);
    ASSERT_NE(stock, nullptr);
    EXPECT_TRUE(DeleteObject(stock));  // harmless: the stock bitmap is shared
    BITMAP record{};
    // The stock bitmap can still be queried after the successful delete above, so that delete had
    // no effect on it.
    ASSERT_EQ(GetObjectA(stock, sizeof record, &record), int(sizeof record));
    EXPECT_EQ(record.bmWidth, 1);
    EXPECT_EQ(record.bmBitsPixel, 1);

    // Selected into one context: no second context, no deletion.
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);
    EXPECT_FALSE(DeleteObject(bitmap));
    // Putting the stock bitmap back is what releases the other one, so that the second context can
    // take it next.
    EXPECT_EQ(SelectObject(first, stock), bitmap);
    // The second context started with the same stock bitmap, so the handle returned equals the one
    // from the first.
    EXPECT_EQ(SelectObject(second, bitmap), stock);
    // Deleting a context also releases the bitmap selected into it, which is why the bitmap can be
    // deleted next without being deselected.
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(first));

    EXPECT_FALSE(DeleteDC(nullptr));
    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_EQ(SelectObject(nullptr, stock), nullptr);
}

TEST(Selection, ScreenContext) {
    // Its address serves as a window handle that is not null; a context is given for the whole
    // screen only.
    int window = 0;
    EXPECT_EQ(GetDC(&window), nullptr);
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    BITMAPINFO info = Header(2, 2, 24);
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    // Bitmaps can be selected into memory contexts only. As this one was refused, it is free to be
    // deleted below.
    EXPECT_EQ(SelectObject(screen, bitmap), nullptr);
    // The two kinds of context end differently: the screen's with ReleaseDC and a memory context
    // with DeleteDC. Each function refuses the other kind and leaves it usable.
    EXPECT_FALSE(DeleteDC(screen));
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_TRUE(DeleteObject(bitmap));

    HDC memory = CreateCompatibleDC(nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, memory), 0);
    EXPECT_TRUE(DeleteDC(memory));
}

TEST(Selection, StretchModeReturnsThePreviousOne) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), BLACKONWHITE);
    // The values 0 and 5 lie just outside the valid modes 1 to 4. They are refused without
    // changing the mode, which is why the HALFTONE call still gets COLORONCOLOR back.
    EXPECT_EQ(SetStretchBltMode(dc, 0), 0);
    EXPECT_EQ(SetStretchBltMode(dc, 5), 0);
    EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), COLORONCOLOR);
    EXPECT_EQ(SetStretchBltMode(nullptr, COLORONCOLOR), 0);
    DeleteDC(dc);
}

TEST(DibSection, ZeroFilledWithReportedLayout) {
    BITMAPINFO info = Header(5, 3, 24);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    // Three rows of 16 bytes: five pixels take 15, padded to a multiple of four.
    const std::vector<uint8_t> zero(48, 0);
    EXPECT_EQ(std::memcmp(bits, zero.data(), zero.size()), 0);

    BITMAP record{};
    // Without a buffer the call returns the size it needs; with one that is a byte too short it
    // returns 0.
    EXPECT_EQ(GetObjectA(bitmap, sizeof record, nullptr), int(sizeof record));
    EXPECT_EQ(GetObjectA(bitmap, sizeof record - 1, &record), 0);
    ASSERT_EQ(GetObjectA(bitmap, sizeof record, &record), int(sizeof record));
    EXPECT_EQ(record.bmWidth, 5);
    EXPECT_EQ(record.bmHeight, 3);
    EXPECT_EQ(record.bmWidthBytes, 16);
    EXPECT_EQ(record.bmPlanes, 1);
    EXPECT_EQ(record.bmBitsPixel, 24);
    EXPECT_EQ(record.bmBits, bits);
    EXPECT_EQ(GetObjectA(nullptr, sizeof record, &record), 0);
    DeleteObject(bitmap);
}

// The two large cases are about size arithmetic: 70000 x 70000 pixels need 14.7 thousand million
// bytes, and a row of INT32_MAX pixels overflows a 32-bit byte count. The others have an empty or
// negative side, an unsupported depth or a compression.
TEST(DibSection, RefusesWhatItCannotHold) {
    struct Case {
        int32_t width, height;
        uint16_t depth;
        uint32_t compression;
    } cases[] = {{0, 3, 24, BI_RGB},        {3, 0, 24, BI_RGB}, {-3, 3, 24, BI_RGB},
                 {3, -3, 24, BI_RGB},       {3, 3, 16, BI_RGB}, {3, 3, 32, BI_RGB},
                 {3, 3, 2, BI_RGB},         {3, 3, 8, 1},       {70000, 70000, 24, BI_RGB},
                 {INT32_MAX, 1, 24, BI_RGB}};
    for (const Case& c : cases) {
        BITMAPINFO info = Header(c.width, c.height, c.depth);
        info.bmiHeader.biCompression = c.compression;
        // Starts out as a pointer that is not null, so the check after the call shows that a
        // refusal clears it.
        void* bits = &info;
        EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
            << c.width << "x" << c.height << "x" << c.depth;
        EXPECT_EQ(bits, nullptr);
    }
    BITMAPINFO info = Header(3, 3, 24);
    // Stands for any file mapping handle that is not null, which the call does not accept.
    int mapping = 0;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, 1, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, &mapping, 0), nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

TEST(ReadBack, IndexedBitmapConvertsToTwentyFourBits) {
    IndexedInfo source{};
    source.header = Header(3, 2, 4).bmiHeader;
    source.colors[1] = RGBQUAD{10, 20, 30, 0};
    source.colors[15] = RGBQUAD{40, 50, 60, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, source.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    // Three 4-bit pixels take two bytes, padded to four, and the high half of a byte is the pixel
    // on the left. The first four bytes are the bottom row.
    const uint8_t rows[8] = {0x1F, 0x00, 0, 0, 0xF0, 0x10, 0, 0};  // indices 1,15,0 / 15,0,1
    std::memcpy(bits, rows, sizeof rows);

    HDC screen = GetDC(nullptr);
    BITMAPINFO info = Header(3, 2, 24);
    // The fill value shows whether the padding is written: each row is 9 bytes of colour and 3 of
    // padding, and the padding is expected to be zero.
    std::vector<uint8_t> out(24, 0xEE);
    ASSERT_EQ(GetDIBits(screen, bitmap, 0, 2, out.data(), &info, DIB_RGB_COLORS), 2);
    const std::vector<uint8_t> expected = {10, 20, 30, 40, 50, 60, 0,  0,  0,  0, 0, 0,
                                           40, 50, 60, 0,  0,  0,  10, 20, 30, 0, 0, 0};
    EXPECT_EQ(out, expected);

    // Rows from the second one on; the count is cut at the top row.
    std::vector<uint8_t> upper(12, 0xEE);
    // Starting at row 1 of 2 leaves one row, though five are asked for. It is written at the start
    // of the buffer, not at the offset it has in a full read.
    ASSERT_EQ(GetDIBits(screen, bitmap, 1, 5, upper.data(), &info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(upper, std::vector<uint8_t>(expected.begin() + 12, expected.end()));
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
}

TEST(ReadBack, RefusesMismatchedRequests) {
    DibSurface surface(3, 2);
    HDC screen = GetDC(nullptr);
    std::vector<uint8_t> out(2048, 0);
    // Each case departs from a request that would fit, 3 x 2 at 24 bits from row 0, in one
    // property, so its refusal can be put down to that property.
    struct Case {
        const char* what;
        int32_t width, height;
        uint16_t depth;
        uint32_t compression, start;
    } cases[] = {{"wider", 4, 2, 24, BI_RGB, 0},         {"taller", 3, 3, 24, BI_RGB, 0},
                 {"top-down", 3, -2, 24, BI_RGB, 0},     {"16 bits", 3, 2, 16, BI_RGB, 0},
                 {"8 from 24 bits", 3, 2, 8, BI_RGB, 0}, {"compressed", 3, 2, 24, 1, 0},
                 {"past the top", 3, 2, 24, BI_RGB, 2}};
    for (const Case& c : cases) {
        // Has room for a full colour table, so the 8-bit request cannot run past the end of the
        // header it passes.
        IndexedInfo info{};
        info.header = Header(c.width, c.height, c.depth).bmiHeader;
        info.header.biCompression = c.compression;
        EXPECT_EQ(GetDIBits(screen, surface.bitmap(), c.start, 2, out.data(), info.info(),
                            DIB_RGB_COLORS),
                  0)
            << c.what;
    }
    BITMAPINFO info = Header(3, 2, 24);
    EXPECT_EQ(GetDIBits(nullptr, surface.bitmap(), 0, 2, out.data(), &info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(screen, nullptr, 0, 2, out.data(), &info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(screen, surface.bitmap(), 0, 2, nullptr, &info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(screen, surface.bitmap(), 0, 2, out.data(), nullptr, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(screen, surface.bitmap(), 0, 2, out.data(), &info, 1), 0);
    ReleaseDC(nullptr, screen);
}

class Stretch : public ::testing::Test {
protected:
    // A 2x3 24-bit picture whose pixel (x, row from top) is {x, row, 9}.
    void SetUp() override {
        // GoogleTest builds a new fixture for each test, so a test may change info without
        // affecting the others.
        info = Header(2, 3, 24);
        for (int32_t row = 0; row < 3; ++row) {
            for (int32_t x = 0; x < 2; ++x) {
                // A row is 6 bytes of colour padded to 8, and the bottom row comes first, so the
                // top row starts at byte 16.
                uint8_t* p = pixels + (2 - row) * 8 + 3 * x;
                p[0] = uint8_t(x);
                p[1] = uint8_t(row);
                p[2] = 9;
            }
        }
    }
    BITMAPINFO info;
    uint8_t pixels[24] = {};
};

TEST_F(Stretch, TopDownSourceLandsUpright) {
    uint8_t flipped[24];
    for (int32_t row = 0; row < 3; ++row) {
        std::memcpy(flipped + row * 8, pixels + (2 - row) * 8, 8);
    }
    // The negative height declares the rows as running from the top down, matching the reversed
    // copy. If the sign were ignored, the picture would land upside down and both checks below
    // would fail.
    info.bmiHeader.biHeight = -3;
    DibSurface surface(2, 3);
    EXPECT_EQ(StretchDIBits(surface.dc(), 0, 0, 2, 3, 0, 0, 2, 3, flipped, &info, DIB_RGB_COLORS,
                            SRCCOPY),
              3);
    EXPECT_EQ(surface.At(1, 0), (Bgr{1, 0, 9}));
    EXPECT_EQ(surface.At(0, 2), (Bgr{0, 2, 9}));
}

TEST_F(Stretch, SourceRectangleCountsFromTheBottomRow) {
    DibSurface surface(1, 2);
    // Column 1, the lower two rows of the picture.
    EXPECT_EQ(
        StretchDIBits(surface.dc(), 0, 0, 1, 2, 1, 0, 1, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY),
        2);
    // Source row 0 is the bottom one, so two rows from there are picture rows 1 and 2, and the
    // upper of these lands at the top of the surface.
    EXPECT_EQ(surface.At(0, 0), (Bgr{1, 1, 9}));
    EXPECT_EQ(surface.At(0, 1), (Bgr{1, 2, 9}));
}

TEST_F(Stretch, RefusedCallsPaintNothing) {
    DibSurface surface(2, 3);
    // The lambda holds info by reference, so the header changes made further down take effect in
    // the calls after them.
    const auto call = [&](HDC dc, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                          uint32_t rop) {
        return StretchDIBits(dc, 0, 0, 2, 3, srcX, srcY, srcWidth, srcHeight, pixels, &info,
                             DIB_RGB_COLORS, rop);
    };
    EXPECT_EQ(call(surface.dc(), 0, 0, 2, 3, 0x00EE0086), 0);  // not a plain copy
    EXPECT_EQ(call(surface.dc(), 1, 0, 2, 3, SRCCOPY), 0);     // source rectangle too wide
    EXPECT_EQ(call(surface.dc(), 0, 1, 2, 3, SRCCOPY), 0);     // too tall
    EXPECT_EQ(call(surface.dc(), -1, 0, 1, 3, SRCCOPY), 0);
    EXPECT_EQ(call(surface.dc(), 0, 0, 0, 3, SRCCOPY), 0);
    EXPECT_EQ(call(nullptr, 0, 0, 2, 3, SRCCOPY), 0);
    info.bmiHeader.biCompression = 1;
    EXPECT_EQ(call(surface.dc(), 0, 0, 2, 3, SRCCOPY), 0);
    // The field is set back before the next one is changed, so that each call has one reason to be
    // refused.
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biBitCount = 32;
    EXPECT_EQ(call(surface.dc(), 0, 0, 2, 3, SRCCOPY), 0);
    const std::vector<uint8_t> zero(24, 0);
    // The surface was not filled, so 24 zero bytes, three rows of 8, mean that none of the calls
    // above painted.
    EXPECT_EQ(std::memcmp(surface.bits(), zero.data(), zero.size()), 0);

    // A fresh context holds only the stock bitmap, which is never painted.
    HDC fresh = CreateCompatibleDC(nullptr);
    // The depth is made valid again, so that the refusal below comes from the context alone.
    info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(call(fresh, 0, 0, 2, 3, SRCCOPY), 0);
    DeleteDC(fresh);
}

TEST_F(Stretch, PaletteIndexBeyondTheTablePaintsBlack) {
    IndexedInfo indexed{};
    indexed.header = Header(2, 1, 8).bmiHeader;
    // Cuts the table to entries 0 and 1. The struct does hold a colour at index 5, so reading
    // beyond the table would paint 8, 8, 8 and be noticed.
    indexed.header.biClrUsed = 2;
    indexed.colors[0] = RGBQUAD{7, 7, 7, 0};
    indexed.colors[5] = RGBQUAD{8, 8, 8, 0};  // past biClrUsed: not part of the table
    const uint8_t row[4] = {0, 5, 0, 0};
    DibSurface surface(2, 1);
    // The surface starts out zeroed, which is black, so it needs another colour first to show that
    // black is really painted.
    surface.Fill({1, 1, 1});
    EXPECT_EQ(StretchDIBits(surface.dc(), 0, 0, 2, 1, 0, 0, 2, 1, row, indexed.info(),
                            DIB_RGB_COLORS, SRCCOPY),
              1);
    EXPECT_EQ(surface.At(0, 0), (Bgr{7, 7, 7}));
    EXPECT_EQ(surface.At(1, 0), (Bgr{0, 0, 0}));
}

}  // namespace
