/*
 * Carries pictures between CRasterImage and GDI: the constructor reads a bitmap handle into a new
 * block, and Draw stretches the block onto a device context.
 */
#include <cstring>

#include "image/raster_image.h"

CRasterImage::CRasterImage(HBITMAP bitmap) {
    InitFields();
    if (bitmap == nullptr) {
        return;
    }
    BITMAP record{};
    GetObjectA(bitmap, sizeof record, &record);
    // The read-back writes every row, padding included.
    Create(record.bmWidth, record.bmHeight, record.bmBitsPixel, BlockFill::kPixelsUnset);

    // The header followed by room for a full colour table.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } description;
    // GetDIBits converts to the format this header asks for, so the rows come back in the depth
    // and layout Create made.
    std::memcpy(&description.header, &m_header, sizeof m_header);
    std::memset(description.colors, 0, sizeof description.colors);

    HDC screen = GetDC(nullptr);
    if (GetDIBits(screen, bitmap, 0, static_cast<uint32_t>(m_header.biHeight), m_info.pBits,
                  reinterpret_cast<BITMAPINFO*>(&description), DIB_RGB_COLORS) != 0) {
        SetPaletteQuads(description.colors, 256);
    } else {
        SetErrorText("GetDIBits failed");
        // Create left the pixels unset, so a failed read must not leave them that way.
        if (m_info.pBits != nullptr) {
            std::memset(m_info.pBits, 0, m_header.biSizeImage);  // black, as a new image
        }
    }
    ReleaseDC(nullptr, screen);
}

bool CRasterImage::Draw(HDC hdc, int32_t x, int32_t y, int32_t cx, int32_t cy) {
    if (!IsValid() || hdc == nullptr) {
        return false;
    }
    // COLORONCOLOR drops surplus rows and columns when shrinking instead of merging them into
    // their neighbours.
    SetStretchBltMode(hdc, COLORONCOLOR);
    StretchDIBits(hdc, x, y, cx, cy, 0, 0, m_header.biWidth, m_header.biHeight, m_info.pBits,
                  reinterpret_cast<const BITMAPINFO*>(m_pDib), DIB_RGB_COLORS, SRCCOPY);
    return true;
}
