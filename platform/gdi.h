// Drawing surfaces: memory device contexts, DIB sections, stretching and
// bitmap read-back, with the shapes the image core and the worker call them
// by. Handles are pointers to our own structures; null is never a valid one.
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

constexpr int COLORONCOLOR = 3;
constexpr uint32_t DIB_RGB_COLORS = 0;
constexpr uint32_t SRCCOPY = 0x00CC0020;

// A memory device context; the argument (a context to be compatible with) may be null.
HDC CreateCompatibleDC(HDC compatible);
bool DeleteDC(HDC dc);

// A bottom-up DIB section of info's size and depth, zero-filled; *bits receives
// its pixel memory. Null for a side of 0 or less or a size that does not fit.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits,
                         void* section, uint32_t offset);
// Selects a bitmap into a context and returns the one selected before.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
bool DeleteObject(HBITMAP bitmap);

int SetStretchBltMode(HDC dc, int mode);
// Scales the source rectangle of a packed DIB onto the destination rectangle of
// the bitmap selected into dc, picking whole source pixels; clipped to the bitmap.
int StretchDIBits(HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t srcX,
                  int32_t srcY, int32_t srcWidth, int32_t srcHeight, const void* bits,
                  const BITMAPINFO* info, uint32_t usage, uint32_t rop);

// Size of BITMAP written, 0 for a null handle.
int GetObjectA(HBITMAP bitmap, int size, void* object);
HDC GetDC(void* window);
int ReleaseDC(void* window, HDC dc);
// Copies rows of a bitmap into bits at the depth info's header names, bottom
// row first, rows padded to 4 bytes; for depths of 8 or less also the colour
// table after the header. Nonzero on success.
int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BITMAPINFO* info,
              uint32_t usage);
