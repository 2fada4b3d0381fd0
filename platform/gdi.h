// Drawing surfaces: memory device contexts, DIB sections, stretching and
// bitmap read-back, with the shapes the image core and the worker call them
// by. Handles are pointers to our own structures; null is never a valid one.
// Bitmaps are uncompressed bottom-up DIB sections of 1, 4, 8 or 24 bits per
// pixel; drawing needs a 24-bit bitmap selected into a memory context. A
// context and the bitmap selected into it belong to one thread at a time.
#pragma once

#include <cstdint>

#include "platform/dib_records.h"

struct DeviceContext;
struct Bitmap;

using HDC = DeviceContext*;
using HBITMAP = Bitmap*;

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// What GetObjectA reports of a bitmap.
struct BITMAP {
    int32_t bmType;
    int32_t bmWidth;
    int32_t bmHeight;
    int32_t bmWidthBytes;
    uint16_t bmPlanes;
    uint16_t bmBitsPixel;
    void* bmBits;
};

constexpr int BLACKONWHITE = 1;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr uint32_t SRCCOPY = 0x00CC0020;

// A memory device context; the argument (a context to be compatible with) may
// be null. It starts with the shared 1x1 1-bit stock bitmap selected, so the
// first SelectObject returns that stock bitmap, which DeleteObject accepts and
// leaves alone. Null when memory runs out.
HDC CreateCompatibleDC(HDC compatible);
// Frees a memory context (never the bitmap selected into it, which becomes
// free to delete). False for null and for a screen context.
bool DeleteDC(HDC dc);

// A bottom-up DIB section of info's size and depth (1, 4, 8 or 24 bits,
// BI_RGB), zero-filled; indexed sections take their colour table from after
// info's header (biClrUsed entries, or all when 0). *bits receives the pixel
// memory, or null on failure. Null for a side of 0 or less, a top-down
// height, another depth or compression, DIB_PAL_COLORS usage, a file mapping
// (section) or a size that does not fit in 32 bits.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section,
                         uint32_t offset);
// Selects a bitmap into a memory context and returns the one selected before.
// Null (nothing changes) for a null handle, a screen context, or a bitmap
// already selected into another context.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
// Frees a bitmap. False for null and for a bitmap still selected into a
// context; true without effect for the stock bitmap.
bool DeleteObject(HBITMAP bitmap);

// Sets the stretching mode (BLACKONWHITE to HALFTONE) and returns the previous
// one, 0 when refused. Every mode stretches by picking whole source pixels.
int SetStretchBltMode(HDC dc, int mode);
// Scales the source rectangle of a packed DIB (1, 4, 8 or 24 bits, BI_RGB,
// bottom-up or top-down, DIB_RGB_COLORS, SRCCOPY) onto the destination
// rectangle of the 24-bit bitmap selected into dc. Destination pixel (dx, dy)
// of the rectangle takes source pixel (floor((2dx+1)*srcWidth/(2cx)),
// floor((2dy+1)*srcHeight/(2cy))), rows counted from the top of the picture;
// palette indices paint their palette colours (black beyond the table). y
// counts from the top of the bitmap; a negative cx or cy mirrors the picture
// into the rectangle between x+cx and x. The source rectangle must lie inside
// the image; srcY counts from the bottom for a bottom-up image. Only the part
// of the rectangle inside the bitmap is painted. Returns the rows painted, 0
// when none were or the arguments are refused.
// The source pixel StretchDIBits takes for step 0 <= step < size of a side
// of size destination pixels drawn from sourceSize source pixels (steps and
// pixels counted from the left or the top): the one under the step's centre,
// floor((2 * step + 1) * sourceSize / (2 * size)).
int32_t StretchSource(int64_t step, int64_t size, int32_t sourceSize);
int StretchDIBits(HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t srcX, int32_t srcY,
                  int32_t srcWidth, int32_t srcHeight, const void* bits, const BITMAPINFO* info,
                  uint32_t usage, uint32_t rop);

// Size of BITMAP written (bmBitsPixel, bmWidthBytes as the padded row stride,
// bmBits), or needed when object is null; 0 for a null handle or a short size.
int GetObjectA(HBITMAP bitmap, int size, void* object);
// A screen context for GetDIBits when window is null; null for any window.
// Each call gives a new context, returned with ReleaseDC.
HDC GetDC(void* window);
// 1 when dc was a screen context of window and is now released, else 0.
int ReleaseDC(void* window, HDC dc);
// Copies rows start .. start+lines-1 (counted from the bottom) of a bitmap into
// bits at the depth info's header names, bottom row first, rows padded to 4
// bytes. Any bitmap converts to 24 bits; a depth of 8 or less needs an indexed
// bitmap of that same depth and also receives its full colour table after the
// header. info's header must name the bitmap's width and (positive) height and
// BI_RGB; bits must hold the rows. Returns the rows copied, 0 on failure
// (null handles or bits, another layout, start beyond the bitmap).
int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BITMAPINFO* info,
              uint32_t usage);
