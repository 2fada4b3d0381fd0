#include "codecs/bmp.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "image/decode_limit.h"
#include "image/save_stream.h"
#include "image/stream_closer.h"
#include "platform/checked_size.h"
#include "platform/packed_pixels.h"

namespace {

constexpr char kRleRefused[] = "RLE decompression not implemented";
constexpr char kShortHeader[] = "BMP header is cut short";
constexpr char kNoSeek[] = "BMP file cannot be positioned";

// Expands one file row of a depth the image model does not hold into a row of
// the held depth: 2-bit indices into 4-bit ones, 16-bit 5-5-5 and 32-bit
// pixels into blue, green, red.
void WidenRow(const uint8_t* in, uint8_t* out, int32_t width, uint16_t fileBits) {
    for (int32_t x = 0; x < width; ++x) {
        switch (fileBits) {
            case 2:
                AddPackedIndex(out, uint32_t(x), 4, GetPackedIndex(in, uint32_t(x), 2));
                break;
            case 16: {
                const unsigned v = in[2 * x] | (in[2 * x + 1] << 8);
                const auto scale5 = [](unsigned c) { return uint8_t((c << 3) | (c >> 2)); };
                out[3 * x] = scale5(v & 0x1F);
                out[3 * x + 1] = scale5((v >> 5) & 0x1F);
                out[3 * x + 2] = scale5((v >> 10) & 0x1F);
                break;
            }
            case 32:
                std::memcpy(out + 3 * x, in + 4 * x, 3);
                break;
        }
    }
}

bool IsWidened(uint16_t fileBits) {
    return fileBits == 2 || fileBits == 16 || fileBits == 32;
}

}  // namespace

bool CRasterImageBMP::LoadFile(const char* path, const LoadOptions& options) {
    FILE* stream = std::fopen(UsePath(path), "rb");
    if (stream == nullptr) {
        return false;
    }
    return Decode(stream, options);
}

bool CRasterImageBMP::ReadInfoHeader(FILE* stream, BITMAPINFOHEADER* header) {
    m_coreHeader = false;
    if (stream == nullptr || header == nullptr || std::fread(header, 40, 1, stream) != 1) {
        return false;
    }
    if (header->biSize == sizeof(BITMAPCOREHEADER)) {
        BITMAPCOREHEADER core;
        std::memcpy(&core, header, sizeof core);
        std::memset(header, 0, sizeof *header);
        header->biSize = kInfoHeaderSize;
        header->biWidth = core.bcWidth;
        header->biHeight = core.bcHeight;
        header->biPlanes = core.bcPlanes;
        header->biBitCount = core.bcBitCount;
        if (std::fseek(stream, -28, SEEK_CUR) != 0) {
            return false;
        }
        m_coreHeader = true;
    }
    return true;
}

bool CRasterImageBMP::Decode(FILE* stream, const LoadOptions& options) {
    const CStreamCloser closer(stream);

    BITMAPFILEHEADER fileHeader;
    if (std::fread(&fileHeader, sizeof fileHeader, 1, stream) != 1) {
        SetErrorText(kShortHeader);
        return false;
    }
    if (fileHeader.bfType != kBmpSignature) {
        fileHeader.bfOffBits = 0;
        if (std::fseek(stream, 0, SEEK_SET) != 0) {
            SetErrorText(kNoSeek);
            return false;
        }
    }
    // Read aside: m_header keeps describing the block held until Create
    // replaces both.
    BITMAPINFOHEADER header;
    if (!ReadInfoHeader(stream, &header)) {
        SetErrorText(kShortHeader);
        return false;
    }
    // Longer headers (108, 124 bytes): the palette follows the whole header.
    if (!m_coreHeader && header.biSize > kInfoHeaderSize &&
        std::fseek(stream, long{header.biSize} - long{kInfoHeaderSize}, SEEK_CUR) != 0) {
        SetErrorText(kNoSeek);
        return false;
    }
    if (header.biCompression != 0) {
        SetErrorText(kRleRefused);
        return false;
    }

    const bool topDown = header.biHeight < 0;
    const int64_t height = topDown ? -int64_t{header.biHeight} : header.biHeight;
    const int64_t width = header.biWidth;
    const uint64_t sideWidth = width > 0 ? uint64_t(width) : 0;
    if (!FitsDecodeLimit(*this, options, sideWidth, uint64_t(height)) ||
        !FitsMemoryLimit(*this, options,
                         BlockBytes(sideWidth, uint64_t(height), header.biBitCount)) ||
        CreateForFile(width, height, header.biBitCount) == nullptr) {
        return false;
    }

    if (RGBQUAD* palette = GetPalette()) {
        const uint32_t entries = m_header.biClrUsed;
        if (m_coreHeader) {
            auto* bytes = reinterpret_cast<uint8_t*>(palette);
            // Short palettes keep the zeroed entries, as rows past the end do.
            (void)std::fread(bytes, 3, entries, stream);
            for (uint32_t i = entries; i-- > 0;) {
                palette[i] = RGBQUAD{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2], 0};
            }
        } else {
            (void)std::fread(palette, 4, entries, stream);
        }
    }
    if (fileHeader.bfOffBits != 0 && std::fseek(stream, fileHeader.bfOffBits, SEEK_SET) != 0) {
        SetErrorText(kNoSeek);
        return false;
    }
    if (!IsWidened(header.biBitCount) && !topDown) {
        // The file's rows are the block's rows: one read. A short file leaves
        // the rest of the block zero.
        const size_t got = std::fread(m_info.pBits, 1, m_header.biSizeImage, stream);
        if (got < m_header.biSizeImage) {
            WarnCutShort(int64_t(got / size_t(m_info.rowBytes)), m_header.biHeight);
        }
        return true;
    }
    return ReadRows(stream, header.biBitCount, topDown);
}

bool CRasterImageBMP::ReadRows(FILE* stream, uint16_t fileBits, bool topDown) {
    const int32_t width = m_header.biWidth;
    const int32_t rows = m_header.biHeight;
    const int32_t rowBytes = m_info.rowBytes;
    const bool widened = IsWidened(fileBits);
    int32_t fileRowBytes = rowBytes;
    std::unique_ptr<uint8_t[]> fileRow;
    if (widened) {
        if (!DibRowBytes(width, fileBits, &fileRowBytes)) {
            SetErrorText("BMP row is too long");
            return false;
        }
        fileRow.reset(new (std::nothrow) uint8_t[fileRowBytes]);
        if (!fileRow) {
            SetErrorText("out of memory for a BMP row");
            return false;
        }
    }
    // Row by row, each straight into its place, so a short file touches no
    // more of the block than it fills.
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = m_info.pBits + int64_t{topDown ? rows - 1 - y : y} * rowBytes;
        uint8_t* in = widened ? fileRow.get() : row;
        if (std::fread(in, size_t(fileRowBytes), 1, stream) != 1) {
            WarnCutShort(y, rows);  // the remaining rows stay blank
            break;
        }
        if (widened) {
            WidenRow(in, row, width, fileBits);
        }
    }
    return true;
}

bool CRasterImageBMP::CanSave() {
    if (!IsValid()) {
        SetErrorText(kEmptyImage);
        return false;
    }
    return true;
}

bool CRasterImageBMP::SaveFile(const char* path) {
    if (!CanSave()) {
        return false;
    }
    FILE* file = std::fopen(UsePath(path), "wb");
    return file != nullptr && Encode(file);
}

bool CRasterImageBMP::Encode(FILE* stream) {
    if (!CanSave()) {
        std::fclose(stream);
        return false;
    }
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = kBmpSignature;
    fileHeader.bfSize = GetBlockSize() + sizeof fileHeader;
    fileHeader.bfOffBits = GetPaletteBytes() + m_header.biSize + sizeof fileHeader;
    // A failed write (a full disk) must not count as a saved file.
    const bool written = std::fwrite(&fileHeader, sizeof fileHeader, 1, stream) == 1 &&
                         std::fwrite(m_pDib, GetBlockSize(), 1, stream) == 1;
    return CloseSavedStream(*this, stream, written);
}
