/*
 * Manages the image's single memory block and the records that describe it. Create computes the
 * layout, allocates the block and sets the header, and the palette and pixel accessors derive
 * their addresses from m_pDib and biClrUsed. A block is either owned or borrowed, as pBlockOwner
 * tells; Transfer moves a block between images, while ShareFrom lends it. Callers test IsValid for
 * a block, since header fields can stay filled in when there is none.
 */
#include "image/raster_image.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/block_pool.h"
#include "platform/checked_size.h"

CRasterImage::CRasterImage() {
    InitFields();
}

// A borrowed block is left to its owner, which therefore has to outlive the images that borrow
// from it.
CRasterImage::~CRasterImage() {
    if (m_info.pBlockOwner == nullptr) {
        FreeBlock();
    }
}

// Drops m_pDib without freeing it, so the block must already have been released or handed on.
// Alpha, metadata and warnings are not touched.
void CRasterImage::InitFields() {
    m_pDib = nullptr;
    std::memset(&m_header, 0, sizeof m_header);
    m_header.biSize = kInfoHeaderSize;
    std::memset(&m_info, 0, sizeof m_info);
    m_info.transparentIndex = -1;
    m_info.jpegQuality = 75;
}

void CRasterImage::FreeBlock() {
    ReleaseBlock(m_pDib);
    m_pDib = nullptr;
}

// A borrowed block is only forgotten, not freed. The header keeps its values, so the former size
// can still be read.
void CRasterImage::ReleasePixels() {
    if (m_info.pBlockOwner == nullptr) {
        FreeBlock();
    }
    m_pDib = nullptr;
    m_info.pBits = nullptr;
    m_alpha.clear();
    m_alpha.shrink_to_fit();
}

namespace {

// Rounds up to the next depth the class holds: 2 becomes 4, 5 becomes 8, and anything above 8,
// such as 16 or 32, becomes 24.
uint16_t HeldDepth(uint16_t bitCount) {
    if (bitCount <= 1) {
        return 1;
    }
    if (bitCount <= 4) {
        return 4;
    }
    if (bitCount <= 8) {
        return 8;
    }
    return 24;
}

}  // namespace

// The old block and alpha go first, so a failure leaves the image empty. The path, format, quality
// and metadata remain.
uint8_t* CRasterImage::Create(int32_t width, int32_t height, uint16_t bitCount, BlockFill fill) {
    FreeBlock();
    m_info.pBits = nullptr;
    m_alpha.clear();

    const uint16_t depth = HeldDepth(bitCount);
    const uint32_t clrUsed = depth <= 8 ? (1u << depth) : 0;
    int32_t rowBytes = 0;
    uint32_t sizeImage = 0;
    uint32_t blockSize = 0;
    // The sizes are checked before the header is changed. A row of 5 pixels at 24 bits needs 15
    // bytes and is padded to 16, so 2 rows take 32.
    if (!DibRowBytes(width, depth, &rowBytes) || !DibImageBytes(rowBytes, height, &sizeImage) ||
        !DibBlockBytes(kInfoHeaderSize, clrUsed * 4, sizeImage, &blockSize)) {
        return nullptr;
    }

    m_info.rowBytes = rowBytes;
    m_info.colorType = depth <= 8 ? COLORTYPE_INDEXED : COLORTYPE_RGB;
    m_header.biSize = kInfoHeaderSize;
    m_header.biWidth = width;
    m_header.biHeight = height;
    m_header.biPlanes = 1;
    m_header.biBitCount = depth;
    m_header.biCompression = 0;
    m_header.biSizeImage = sizeImage;
    m_header.biXPelsPerMeter = 0;
    m_header.biYPelsPerMeter = 0;
    m_header.biClrUsed = clrUsed;
    m_header.biClrImportant = 0;

    // Every byte the caller does not write is zeroed, so no earlier heap
    // contents can reach an output file.
    if (fill == BlockFill::kZeroed) {
        m_pDib = static_cast<uint8_t*>(AllocateZeroedBlock(blockSize));
    } else {
        m_pDib = static_cast<uint8_t*>(AllocateBlock(blockSize));
    }
    if (m_pDib == nullptr) {
        return nullptr;
    }
    // GetBits adds the palette size from biClrUsed, so the header and m_pDib must both be set by
    // now.
    m_info.pBits = GetBits();
    if (fill == BlockFill::kPixelsUnset) {
        std::memset(m_pDib, 0, size_t(m_info.pBits - m_pDib));
        // Bytes that hold pixels, rounded up: 5 pixels at 1 bit take (5 + 7) / 8 = 1 byte, and the
        // other 3 of the 4-byte row are zeroed here. Unused bits within that first byte are the
        // caller's to write.
        const size_t pixelBytes = (size_t(width) * depth + 7) / 8;
        for (int32_t y = 0; y < height; ++y) {
            std::memset(m_info.pBits + int64_t{y} * rowBytes + pixelBytes, 0,
                        size_t(rowBytes) - pixelBytes);
        }
    }
    // Makes the block a complete DIB. This is a copy, so a later change to m_header does not reach
    // the block by itself.
    std::memcpy(m_pDib, &m_header, sizeof m_header);
    return m_pDib;
}

uint8_t* CRasterImage::CreateForFile(int64_t width, int64_t height, uint16_t bitCount,
                                     BlockFill fill) {
    uint8_t* block = nullptr;
    // The range is tested before narrowing; a width of 4294967297 would otherwise turn into 1.
    if (width > 0 && width <= INT32_MAX && height > 0 && height <= INT32_MAX) {
        block = Create(static_cast<int32_t>(width), static_cast<int32_t>(height), bitCount, fill);
    }
    if (block == nullptr) {
        std::snprintf(m_info.errorText, sizeof m_info.errorText,
                      "cannot make an image of %lld\u00d7%lld pixels",
                      static_cast<long long>(width), static_cast<long long>(height));
    }
    return block;
}

void CRasterImage::WarnCutShort(int64_t rowsRead, int64_t rows) {
    m_warnings.push_back("file is cut short: " + std::to_string(rowsRead) + " of " +
                         std::to_string(rows) + " rows");
}

bool CRasterImage::IsInside(int32_t x, int32_t y) const {
    return x >= 0 && x < m_header.biWidth && y >= 0 && y < m_header.biHeight;
}

// For an 8-bit image the pixels start at 40 + 256 × 4 = 1064, for a 24-bit one at 40.
uint8_t* CRasterImage::GetBits() const {
    return m_pDib == nullptr ? nullptr : m_pDib + kInfoHeaderSize + GetPaletteBytes();
}

// Null also for a 24-bit image, whose biClrUsed is 0; other code relies on this to tell indexed
// images from true colour.
RGBQUAD* CRasterImage::GetPalette() const {
    if (m_pDib == nullptr || m_header.biClrUsed == 0) {
        return nullptr;
    }
    return reinterpret_cast<RGBQUAD*>(m_pDib + kInfoHeaderSize);
}

uint32_t CRasterImage::GetBlockSize() const {
    return kInfoHeaderSize + GetPaletteBytes() + m_header.biSizeImage;
}

// The index is not checked against the palette, so it must be below biClrUsed. Without a palette
// the outputs stay unwritten.
bool CRasterImage::GetPaletteColor(int32_t index, uint8_t* red, uint8_t* green,
                                   uint8_t* blue) const {
    const RGBQUAD* palette = GetPalette();
    if (palette == nullptr) {
        return false;
    }
    *red = palette[index].rgbRed;
    *green = palette[index].rgbGreen;
    *blue = palette[index].rgbBlue;
    return true;
}

void CRasterImage::SetPaletteChannels(uint32_t count, const uint8_t* red, const uint8_t* green,
                                      const uint8_t* blue) {
    RGBQUAD* palette = GetPalette();
    if (red == nullptr || palette == nullptr) {
        return;
    }
    // A missing channel repeats the one before it, so red alone gives a grey palette.
    if (green == nullptr) {
        green = red;
    }
    if (blue == nullptr) {
        blue = green;
    }
    const uint32_t n = count < m_header.biClrUsed ? count : m_header.biClrUsed;
    for (uint32_t i = 0; i < n; ++i) {
        palette[i].rgbRed = red[i];
        palette[i].rgbGreen = green[i];
        palette[i].rgbBlue = blue[i];
    }
}

void CRasterImage::SetPaletteRGB(const uint8_t* rgb, uint32_t count) {
    RGBQUAD* palette = GetPalette();
    if (rgb == nullptr || palette == nullptr) {
        return;
    }
    // Surplus colours are ignored, and entries beyond a shorter list keep their values.
    const uint32_t n = count < m_header.biClrUsed ? count : m_header.biClrUsed;
    for (uint32_t i = 0; i < n; ++i) {
        palette[i].rgbRed = rgb[3 * i];
        palette[i].rgbGreen = rgb[3 * i + 1];
        palette[i].rgbBlue = rgb[3 * i + 2];
    }
}

void CRasterImage::SetPaletteQuads(const RGBQUAD* quads, int32_t count) {
    RGBQUAD* palette = GetPalette();
    if (quads == nullptr || palette == nullptr || count <= 0) {
        return;
    }
    // Computed in 64 bits because count × 4 can exceed 32. Two entries for an 8-bit image copy 8
    // bytes of the 1024.
    const uint64_t wanted = uint64_t(count) * 4;
    const uint64_t bytes = wanted < GetPaletteBytes() ? wanted : GetPaletteBytes();
    std::memcpy(palette, quads, bytes);
}

void CRasterImage::SetGreyPalette() {
    RGBQUAD* palette = GetPalette();
    if (palette == nullptr) {
        return;
    }
    const uint32_t n = m_header.biClrUsed;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t v = static_cast<uint8_t>((i * 256) / n);
        palette[i] = RGBQUAD{v, v, v, 0};
    }
}

void CRasterImage::SwapRedBlue(uint8_t* data, int32_t length) {
    if (data == nullptr || length <= 0) {
        return;
    }
    // Length counts bytes, and a remainder of one or two is left alone: with 8 bytes, only the
    // triples at 0 and 3 are swapped.
    for (int32_t i = 0; i + 2 < length; i += 3) {
        const uint8_t t = data[i];
        data[i] = data[i + 2];
        data[i + 2] = t;
    }
}

// Whether the block is borrowed travels along in m_info. The warnings stay with the source.
void CRasterImage::Transfer(CRasterImage* from) {
    if (from == nullptr) {
        return;
    }
    FreeBlock();
    m_header = from->m_header;
    m_info = from->m_info;
    m_pDib = from->m_pDib;
    m_orientation = from->m_orientation;
    m_exif = std::move(from->m_exif);
    m_iccProfile = std::move(from->m_iccProfile);
    m_alpha = std::move(from->m_alpha);
    // The source must forget the block, or both images would refer to it and its destructor could
    // free it. The clears below give the moved-from vectors a definite empty state.
    from->InitFields();
    from->ClearMetadata();
    from->m_alpha.clear();
}

CRasterImage* CRasterImage::ShareFrom(CRasterImage* from) {
    if (from != nullptr) {
        m_header = from->m_header;
        m_info = from->m_info;
        m_pDib = from->m_pDib;
        // Must follow the copy of m_info, which would overwrite it. Only the pixels are shared;
        // alpha and metadata are separate copies.
        m_info.pBlockOwner = from;
        m_orientation = from->m_orientation;
        m_exif = from->m_exif;
        m_iccProfile = from->m_iccProfile;
        m_alpha = from->m_alpha;
    }
    return this;
}

// A 5 × 2 image at 24 bits needs 10 alpha bytes, an 8-bit one 256 whatever its size. The product
// is taken in 64 bits so that large sides cannot overflow.
bool CRasterImage::AlphaFits() const {
    const uint64_t wanted = GetPalette() != nullptr
                                ? m_header.biClrUsed
                                : uint64_t(m_header.biWidth) * uint64_t(m_header.biHeight);
    return m_alpha.empty() || (IsValid() && m_alpha.size() == wanted);
}

void CRasterImage::ClearMetadata() {
    m_orientation = 1;
    m_exif.clear();
    m_iccProfile.clear();
}

const char* CRasterImage::UsePath(const char* path) {
    if (path == nullptr) {
        return m_info.filePath;
    }
    // Records up to 254 characters. A longer path is still returned for opening, while filePath
    // keeps its earlier value.
    if (std::strlen(path) < sizeof m_info.filePath - 1) {
        std::strcpy(m_info.filePath, path);
    }
    return path;
}

void CRasterImage::SetErrorText(const char* text) {
    // strncpy writes no terminator when the text fills the whole count, so the last byte is set
    // separately.
    std::strncpy(m_info.errorText, text, sizeof m_info.errorText - 1);
    m_info.errorText[sizeof m_info.errorText - 1] = '\0';
}

void CRasterImage::SetErrorFromErrno(int error) {
    SetErrorText(std::strerror(error));
}
