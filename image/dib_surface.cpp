/*
 * Builds a 24-bit DIB section selected into its own memory device context, so what is drawn
 * through the context lands in the bits callers read; when the section cannot be made, the context
 * remains but the bitmap and bits stay null.
 */
#include "image/dib_surface.h"

#include "platform/checked_size.h"

CDibSurface::CDibSurface(int32_t width, int32_t height)
    : m_hDC(CreateCompatibleDC(nullptr)), m_pBits(nullptr), m_hBitmap(nullptr), m_bitmapInfo{} {
    BITMAPINFOHEADER& header = m_bitmapInfo.bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;  // positive: rows bottom-up
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = 0;  // BI_RGB
    void* bits = nullptr;
    m_hBitmap = CreateDIBSection(nullptr, &m_bitmapInfo, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (m_hBitmap == nullptr) {
        return;
    }
    m_pBits = static_cast<uint8_t*>(bits);
    if (HBITMAP previous = SelectObject(m_hDC, m_hBitmap)) {
        DeleteObject(previous);
    }
}

CDibSurface::~CDibSurface() {
    // The context goes first: GDI does not delete a bitmap still selected into one.
    DeleteDC(m_hDC);
    if (m_hBitmap != nullptr) {
        DeleteObject(m_hBitmap);
    }
}

int64_t CDibSurface::GetRowBytes() const {
    int32_t rowBytes = 0;
    return DibRowBytes(GetWidth(), 24, &rowBytes) ? rowBytes : 0;
}
