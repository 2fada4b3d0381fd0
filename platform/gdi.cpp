/*
 * Keeps uncompressed bitmaps in memory, paints packed DIBs into them and copies their rows back
 * out. A bitmap and the memory context holding it point at each other, and selecting or deleting
 * either side keeps both pointers in step. Drawing validates the source header, clips the
 * rectangle to the target, builds one table of source columns and paints each visible row through
 * it. Reading back copies rows as they are, or through the colour table when an indexed bitmap is
 * wanted in 24 bits. The shared stock bitmap takes no back pointer and is never freed.
 */
#include "platform/gdi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/block_pool.h"
#include "platform/checked_size.h"
#include "platform/packed_pixels.h"

struct Bitmap {
    int32_t width;
    int32_t height;
    uint16_t bitCount;
    int32_t rowBytes;
    uint8_t* bits;  // bottom row first
    // Used for indexed depths. Entries beyond those the creating header supplied stay zero, which
    // is black.
    RGBQUAD colors[256];
    // The context holding this bitmap, or null. While it is set, DeleteObject refuses the bitmap
    // and no other context can select it. It stays null for the stock bitmap.
    DeviceContext* selectedInto;
};

struct DeviceContext {
    bool isScreen;
    int stretchMode;
    // Null in a screen context; a memory context has a bitmap here at all times, so the code below
    // follows the pointer without a test.
    HBITMAP selected;
};

namespace {

// The bitmap every new memory context starts with. Nothing ever writes to it,
// so all contexts on all threads can share it.
uint8_t g_stockBits[4];
Bitmap g_stockBitmap = {1, 1, 1, 4, g_stockBits, {{0, 0, 0, 0}, {255, 255, 255, 0}}, nullptr};

bool IsIndexedDepth(uint16_t bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8;
}

bool IsHeldDepth(uint16_t bitCount) {
    return IsIndexedDepth(bitCount) || bitCount == 24;
}

// The colour table that follows a header of biSize bytes.
const uint8_t* ColorTableBytes(const BITMAPINFO* info) {
    // Steps by biSize instead of the structure's size, so the table is also found behind a header
    // longer than 40 bytes.
    return reinterpret_cast<const uint8_t*>(info) + info->bmiHeader.biSize;
}

// Entries of an indexed header's colour table: biClrUsed, all when 0, never
// more than the depth can index.
uint32_t ColorCount(const BITMAPINFOHEADER& header) {
    // Call this for indexed depths only. At 4 bits full is 16, so a biClrUsed of 20 yields 16 and
    // a biClrUsed of 0 yields 16 as well.
    const uint32_t full = 1u << header.biBitCount;
    return header.biClrUsed == 0 ? full : std::min(header.biClrUsed, full);
}

// A packed DIB as StretchDIBits reads it.
struct Source {
    int32_t width;
    int32_t height;
    bool bottomUp;
    uint16_t bitCount;
    int32_t rowBytes;
    const uint8_t* bits;
    uint8_t colors[256][3];  // blue, green, red; black beyond the table
};

// Checks the header and fills *source from it. On false the contents of *source must not be used.
// The pixel memory is not copied, so it has to outlive the Source.
bool ReadSource(const BITMAPINFO* info, const void* bits, Source* source) {
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < kInfoHeaderSize || header.biCompression != BI_RGB ||
        !IsHeldDepth(header.biBitCount) || header.biWidth <= 0 || header.biHeight == 0 ||
        header.biHeight == INT32_MIN ||
        !DibRowBytes(header.biWidth, header.biBitCount, &source->rowBytes)) {
        return false;
    }
    source->width = header.biWidth;
    source->bottomUp = header.biHeight > 0;
    // The negation fits because INT32_MIN was refused above.
    source->height = source->bottomUp ? header.biHeight : -header.biHeight;
    source->bitCount = header.biBitCount;
    source->bits = static_cast<const uint8_t*>(bits);
    // A pixel may hold an index beyond a short table; clearing all 256 entries first makes it
    // paint black.
    std::memset(source->colors, 0, sizeof source->colors);
    if (IsIndexedDepth(header.biBitCount)) {
        const uint8_t* table = ColorTableBytes(info);
        const uint32_t count = ColorCount(header);
        for (uint32_t i = 0; i < count; ++i) {
            RGBQUAD quad;
            std::memcpy(&quad, table + 4 * i, sizeof quad);
            source->colors[i][0] = quad.rgbBlue;
            source->colors[i][1] = quad.rgbGreen;
            source->colors[i][2] = quad.rgbRed;
        }
    }
    return true;
}

// The part of a destination extent (start, size, possibly negative) that lies
// inside [0, limit). Worked in 64 bits, so start + size cannot overflow.
struct Span {
    int64_t size;       // of the whole rectangle side
    bool mirrored;      // negative size: the picture runs backwards
    int64_t first;      // first visible destination coordinate
    int64_t count;      // visible coordinates, 0 or less when none
    int64_t firstStep;  // the first visible coordinate's place in the rectangle
};

// Clips one side of a rectangle. Start -3, extent 10, limit 5 gives first 0, count 5 and firstStep
// 3. Start 10, extent -4, limit 8 covers 6 to 9 mirrored, so first is 6, count 2 and firstStep 0.
Span ClipSpan(int32_t start, int32_t extent, int32_t limit) {
    Span span{};
    span.mirrored = extent < 0;
    // Widened before negating, since the negative of INT32_MIN does not fit in 32 bits.
    span.size = span.mirrored ? -int64_t{extent} : extent;
    const int64_t left = span.mirrored ? int64_t{start} + extent : start;
    span.first = std::max<int64_t>(left, 0);
    span.count = std::min<int64_t>(left + span.size, limit) - span.first;
    span.firstStep = span.first - left;
    return span;
}

// The source pixel of a visible step; a mirrored side runs backwards.
int32_t CentreSource(const Span& span, int64_t step, int32_t sourceSize) {
    // Steps run left to right or top to bottom in either case; only the lookup is flipped. With
    // size 4, mirrored step 0 reads place 3.
    const int64_t d = span.mirrored ? span.size - 1 - step : step;
    return StretchSource(d, span.size, sourceSize);
}

// Paints one destination row from one source row through the column table;
// an unscaled 24-bit row is one copy.
void PaintRow(const Source& source, const uint8_t* sourceRow, const uint32_t* columns,
              int64_t count, bool unscaled, uint8_t* out) {
    // Without scaling or mirroring the source pixels lie side by side, so the first column's byte
    // offset is enough for the whole run.
    if (source.bitCount == 24 && unscaled) {
        std::memcpy(out, sourceRow + columns[0], size_t(count) * 3);
        return;
    }
    if (source.bitCount == 24) {
        for (int64_t i = 0; i < count; ++i) {
            // For 24 bits the table already holds byte offsets, not column numbers.
            const uint8_t* pixel = sourceRow + columns[i];
            out[0] = pixel[0];
            out[1] = pixel[1];
            out[2] = pixel[2];
            out += 3;
        }
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* color =
            source.colors[GetPackedIndex(sourceRow, columns[i], source.bitCount)];
        out[0] = color[0];
        out[1] = color[1];
        out[2] = color[2];
        out += 3;
    }
}

}  // namespace

// The argument is ignored. Starting with the stock bitmap is what lets SelectObject and DeleteDC
// rely on a non-null selection.
HDC CreateCompatibleDC(HDC) {
    return new (std::nothrow) DeviceContext{false, BLACKONWHITE, &g_stockBitmap};
}

bool DeleteDC(HDC dc) {
    if (dc == nullptr || dc->isScreen) {
        return false;
    }
    // Without this the bitmap would keep pointing at a freed context, and DeleteObject would
    // refuse it from then on.
    if (dc->selected != &g_stockBitmap) {
        dc->selected->selectedInto = nullptr;
    }
    delete dc;
    return true;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, uint32_t usage, void** bits, void* section,
                         uint32_t) {
    // Cleared before any check, so each failing return below leaves the caller with null.
    if (bits != nullptr) {
        *bits = nullptr;
    }
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) {
        return nullptr;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    int32_t rowBytes = 0;
    uint32_t sizeImage = 0;
    if (header.biSize < kInfoHeaderSize || header.biCompression != BI_RGB ||
        !IsHeldDepth(header.biBitCount) || header.biWidth <= 0 || header.biHeight <= 0 ||
        !DibRowBytes(header.biWidth, header.biBitCount, &rowBytes) ||
        !DibImageBytes(rowBytes, header.biHeight, &sizeImage)) {
        return nullptr;
    }
    auto bitmap = std::unique_ptr<Bitmap>(new (std::nothrow) Bitmap{});
    if (bitmap == nullptr) {
        return nullptr;
    }
    // The last step that can fail, so no later path has to give the block back. For 5 x 2 pixels
    // at 24 bits a row takes 16 bytes and the block 32.
    bitmap->bits = static_cast<uint8_t*>(AllocateZeroedBlock(sizeImage));
    if (bitmap->bits == nullptr) {
        return nullptr;
    }
    bitmap->width = header.biWidth;
    bitmap->height = header.biHeight;
    bitmap->bitCount = header.biBitCount;
    bitmap->rowBytes = rowBytes;
    if (IsIndexedDepth(header.biBitCount)) {
        // ColorCount never exceeds 256 here, so the copy stays inside colors.
        std::memcpy(bitmap->colors, ColorTableBytes(info), ColorCount(header) * sizeof(RGBQUAD));
    }
    if (bits != nullptr) {
        *bits = bitmap->bits;
    }
    return bitmap.release();
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
    if (dc == nullptr || bitmap == nullptr || dc->isScreen) {
        return nullptr;
    }
    const bool stock = bitmap == &g_stockBitmap;
    // Selecting a bitmap again into the context that already holds it is allowed.
    if (!stock && bitmap->selectedInto != nullptr && bitmap->selectedInto != dc) {
        return nullptr;
    }
    // The old link is cleared before the new one is set. If both are the same bitmap, the reverse
    // order would leave it selected but with a null back pointer.
    HBITMAP previous = dc->selected;
    if (previous != &g_stockBitmap) {
        previous->selectedInto = nullptr;
    }
    dc->selected = bitmap;
    if (!stock) {
        bitmap->selectedInto = dc;
    }
    return previous;
}

bool DeleteObject(HBITMAP bitmap) {
    if (bitmap == &g_stockBitmap) {
        return true;
    }
    if (bitmap == nullptr || bitmap->selectedInto != nullptr) {
        return false;
    }
    // The pixels came from AllocateZeroedBlock and go back to the pool separately, while the
    // record holding their pointer still exists. Pointers handed out by CreateDIBSection or
    // GetObjectA end here.
    ReleaseBlock(bitmap->bits);
    delete bitmap;
    return true;
}

// The product stays below 2^63: step < size <= 2^31 gives 2 * step + 1 < 2^32,
// and sourceSize < 2^31.
int32_t StretchSource(int64_t step, int64_t size, int32_t sourceSize) {
    // For size 4 and sourceSize 2, steps 0 to 3 give 2/8, 6/8, 10/8 and 14/8, so pixels 0, 0, 1,
    // 1. As 2 * step + 1 is below 2 * size, the result stays below sourceSize.
    return static_cast<int32_t>((uint64_t(2 * step + 1) * uint64_t(sourceSize)) /
                                uint64_t(2 * size));
}

int SetStretchBltMode(HDC dc, int mode) {
    if (dc == nullptr || mode < BLACKONWHITE || mode > HALFTONE) {
        return 0;
    }
    const int previous = dc->stretchMode;
    // The mode is only remembered; StretchDIBits does not read it.
    dc->stretchMode = mode;
    return previous;
}

int StretchDIBits(HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t srcX, int32_t srcY,
                  int32_t srcWidth, int32_t srcHeight, const void* bits, const BITMAPINFO* info,
                  uint32_t usage, uint32_t rop) {
    if (dc == nullptr || bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS ||
        rop != SRCCOPY || cx == 0 || cy == 0) {
        return 0;
    }
    Bitmap* target = dc->selected;
    // The stock bitmap is shared between contexts and must not be painted on. PaintRow writes
    // three bytes a pixel, hence the 24-bit rule.
    if (target == nullptr || target == &g_stockBitmap || target->bitCount != 24) {
        return 0;
    }
    Source source;
    // The size is compared with what is left after srcX, because srcX + srcWidth could overflow.
    // In an image 100 wide, srcX 90 with srcWidth 20 is refused, as 20 exceeds 10.
    if (!ReadSource(info, bits, &source) || srcX < 0 || srcY < 0 || srcWidth <= 0 ||
        srcHeight <= 0 || srcWidth > source.width - srcX || srcHeight > source.height - srcY) {
        return 0;
    }
    const Span columns = ClipSpan(x, cx, target->width);
    const Span rows = ClipSpan(y, cy, target->height);
    // A rectangle wholly outside the bitmap ends here, before its count could be used as an array
    // size.
    if (columns.count <= 0 || rows.count <= 0) {
        return 0;
    }

    // One table entry per visible column: the source pixel's byte offset for
    // 24 bits (below rowBytes, so it fits), its column for indexed pixels.
    auto table = std::unique_ptr<uint32_t[]>(new (std::nothrow) uint32_t[columns.count]);
    if (table == nullptr) {
        return 0;
    }
    const uint32_t perPixel = source.bitCount == 24 ? 3 : 1;
    // Worked out once and reused for each row. With srcX 0, two 24-bit source pixels drawn 4 wide
    // give columns 0, 0, 1, 1 and byte offsets 0, 0, 3, 3.
    for (int64_t i = 0; i < columns.count; ++i) {
        const int32_t column = srcX + CentreSource(columns, columns.firstStep + i, srcWidth);
        table[i] = static_cast<uint32_t>(column) * perPixel;
    }

    // Compares the whole side, not the visible part: a clipped rectangle still reads neighbouring
    // pixels when its full width equals srcWidth.
    const bool unscaled = srcWidth == columns.size && !columns.mirrored;
    const size_t rowPixelBytes = static_cast<size_t>(columns.count) * 3;
    const uint8_t* previousOut = nullptr;
    // No source row is negative, so the first pass always paints and previousOut is set before it
    // is read.
    int32_t previousRow = -1;
    for (int64_t i = 0; i < rows.count; ++i) {
        const int32_t fromTop = CentreSource(rows, rows.firstStep + i, srcHeight);
        // srcY names the rectangle's lowest row in a bottom-up image, its top
        // row in a top-down one.
        const int32_t sourceRow = source.bottomUp ? srcY + srcHeight - 1 - fromTop : srcY + fromTop;
        // Destination rows count from the top but are stored bottom first: in a bitmap 10 high,
        // row 0 is stored row 9.
        const int64_t targetRow = target->height - 1 - (rows.first + i);
        uint8_t* out = target->bits + targetRow * target->rowBytes + columns.first * 3;
        // When the picture is stretched in height, neighbouring rows often share a source row, and
        // copying the finished row saves going through the column table again.
        if (sourceRow == previousRow) {
            std::memcpy(out, previousOut, rowPixelBytes);
        } else {
            PaintRow(source, source.bits + int64_t{sourceRow} * source.rowBytes, table.get(),
                     columns.count, unscaled, out);
        }
        previousRow = sourceRow;
        previousOut = out;
    }
    return static_cast<int>(rows.count);
}

int GetObjectA(HBITMAP bitmap, int size, void* object) {
    if (bitmap == nullptr) {
        return 0;
    }
    // Asked before the size is looked at, so a caller can learn the needed size with any size
    // argument.
    if (object == nullptr) {
        return sizeof(BITMAP);
    }
    if (size < static_cast<int>(sizeof(BITMAP))) {
        return 0;
    }
    BITMAP record{};
    record.bmWidth = bitmap->width;
    record.bmHeight = bitmap->height;
    record.bmWidthBytes = bitmap->rowBytes;
    record.bmPlanes = 1;
    record.bmBitsPixel = bitmap->bitCount;
    // The bitmap's own pixel memory, not a copy; it is valid until the bitmap is deleted.
    record.bmBits = bitmap->bits;
    std::memcpy(object, &record, sizeof record);
    return sizeof(BITMAP);
}

HDC GetDC(void* window) {
    if (window != nullptr) {
        return nullptr;
    }
    // isScreen decides how the context is freed: ReleaseDC takes only screen contexts and DeleteDC
    // only memory ones.
    return new (std::nothrow) DeviceContext{true, BLACKONWHITE, nullptr};
}

int ReleaseDC(void* window, HDC dc) {
    if (window != nullptr || dc == nullptr || !dc->isScreen) {
        return 0;
    }
    delete dc;
    return 1;
}

int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BITMAPINFO* info,
              uint32_t usage) {
    // dc only has to be non-null; the rows come from the bitmap, whether or not it is selected.
    if (dc == nullptr || bitmap == nullptr || bits == nullptr || info == nullptr ||
        usage != DIB_RGB_COLORS) {
        return 0;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    const bool sameIndexed =
        IsIndexedDepth(header.biBitCount) && header.biBitCount == bitmap->bitCount;
    int32_t rowBytes = 0;
    if (header.biSize < kInfoHeaderSize || header.biCompression != BI_RGB ||
        header.biWidth != bitmap->width || header.biHeight != bitmap->height ||
        (header.biBitCount != 24 && !sameIndexed) ||
        !DibRowBytes(header.biWidth, header.biBitCount, &rowBytes) ||
        start >= static_cast<uint32_t>(bitmap->height)) {
        return 0;
    }
    const uint32_t count = std::min(lines, static_cast<uint32_t>(bitmap->height) - start);
    uint8_t* out = static_cast<uint8_t*>(bits);
    for (uint32_t i = 0; i < count; ++i, out += rowBytes) {
        const uint8_t* row = bitmap->bits + int64_t{start + i} * bitmap->rowBytes;
        // Equal width and depth mean equal row strides, so the row is copied whole, padding
        // included.
        if (header.biBitCount == bitmap->bitCount) {
            std::memcpy(out, row, static_cast<size_t>(rowBytes));
            continue;
        }
        uint8_t* pixel = out;
        for (int32_t column = 0; column < bitmap->width; ++column, pixel += 3) {
            const RGBQUAD& color =
                bitmap
                    ->colors[GetPackedIndex(row, static_cast<uint32_t>(column), bitmap->bitCount)];
            pixel[0] = color.rgbBlue;
            pixel[1] = color.rgbGreen;
            pixel[2] = color.rgbRed;
        }
        // Clears the padding so that no stale caller bytes remain: 5 pixels fill 15 of 16 bytes,
        // leaving 1 to zero.
        std::memset(pixel, 0, static_cast<size_t>(out + rowBytes - pixel));
    }
    // The full table is written whatever biClrUsed says, so at 8 bits the caller needs 1024 bytes
    // of room after the header.
    if (sameIndexed) {
        std::memcpy(reinterpret_cast<uint8_t*>(info) + header.biSize, bitmap->colors,
                    (size_t{1} << header.biBitCount) * sizeof(RGBQUAD));
    }
    return static_cast<int>(count);
}
