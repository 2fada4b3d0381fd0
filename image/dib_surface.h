// An off-screen drawing surface: a memory device context holding a bottom-up
// 24-bit DIB section of the given size, black at first. A side of 0 or less,
// or a size too large, leaves the surface not created (no bitmap, no bits).
#pragma once

#include <cstdint>

#include "platform/gdi.h"

class CDibSurface {
public:
    CDibSurface(int32_t width, int32_t height);
    ~CDibSurface();

    CDibSurface(const CDibSurface&) = delete;
    CDibSurface& operator=(const CDibSurface&) = delete;

    bool IsCreated() const { return m_hBitmap != nullptr; }
    HDC GetContext() const { return m_hDC; }
    HBITMAP GetBitmap() const { return m_hBitmap; }
    // Pixel rows, bottom row first, blue-green-red, GetRowBytes apart.
    uint8_t* GetBits() const { return m_pBits; }
    int64_t GetRowBytes() const;
    int32_t GetWidth() const { return m_bitmapInfo.bmiHeader.biWidth; }
    int32_t GetHeight() const { return m_bitmapInfo.bmiHeader.biHeight; }

private:
    HDC m_hDC;
    uint8_t* m_pBits;
    HBITMAP m_hBitmap;
    BITMAPINFO m_bitmapInfo;
};
