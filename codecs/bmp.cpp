#include "codecs/bmp.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "image/decode_limit.h"
#include "image/save_stream.h"
#include "image/stream_closer.h"
#include "platform/checked_size.h"
#include "platform/packed_pixels.h"

namespace {

constexpr char kRleRefused[] = "RLE decompression not implemented";
constexpr char kShortHeader[] = "BMP header is cut short";
constexpr char kNoSeek[] = "BMP file cannot be positioned";

constexpr uint32_t kUncompressed = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kJpeg = 4;
constexpr uint32_t kPng = 5;
constexpr uint32_t kAlphaBitFields = 6;

// OS/2 2.x headers (16 or 64 bytes) give numbers 3 and 4 their own meaning.
bool IsOs2Header(uint32_t size) {
    return size == 16 || size == 64;
}

const char* CompressionName(uint32_t compression, bool os2) {
    switch (compression) {
        case kRle8:
            return "RLE8";
        case kRle4:
            return "RLE4";
        case kBitFields:
            return os2 ? "Huffman 1D" : "bit fields";
        case kJpeg:
            return os2 ? "RLE24" : "JPEG";
        case kPng:
            return "PNG";
        case kAlphaBitFields:
            return "alpha bit fields";
        default:
            return nullptr;
    }
}

// Why the file's compression is not read, or empty when it is. Without
// allFormats only uncompressed files are read, and RLE keeps its old text.
std::string CompressionRefusal(const BITMAPINFOHEADER& header, bool os2, bool allFormats) {
    const uint32_t compression = header.biCompression;
    const char* name = CompressionName(compression, os2);
    char text[128];
    if (compression == kUncompressed) {
        return std::string();
    }
    if (compression == kRle8 || compression == kRle4) {
        if (!allFormats) {
            return kRleRefused;
        }
        const uint16_t needed = compression == kRle8 ? 8 : 4;
        if (header.biBitCount == needed) {
            return std::string();
        }
    } else if ((compression == kBitFields && !os2) || compression == kAlphaBitFields) {
        if (!allFormats) {
            std::snprintf(text, sizeof text, "BMP compression %u (%s) is not supported",
                          compression, name);
            return text;
        }
        if (header.biBitCount == 16 || header.biBitCount == 32) {
            return std::string();
        }
    } else if (name != nullptr) {
        std::snprintf(text, sizeof text, "BMP compression %u (%s) is not supported", compression,
                      name);
        return text;
    } else {
        std::snprintf(text, sizeof text, "BMP compression %u is not supported", compression);
        return text;
    }
    std::snprintf(text, sizeof text, "BMP compression %u (%s) with %u bits per pixel is not valid",
                  compression, name, unsigned{header.biBitCount});
    return text;
}

// Uncompressed rows are read at these depths only; any other count (0, 64,
// a damaged field) would have its rows taken as rows of the held depth.
std::string DepthRefusal(const BITMAPINFOHEADER& header) {
    switch (header.biBitCount) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return std::string();
        default:
            return "BMP with " + std::to_string(header.biBitCount) +
                   " bits per pixel is not supported";
    }
}

// One colour channel of a 16- or 32-bit pixel, as its mask places it.
struct Channel {
    uint32_t mask = 0;
    unsigned shift = 0;
    unsigned bits = 0;  // 0: the channel is absent
};

Channel ChannelOf(uint32_t mask) {
    Channel channel;
    if (mask != 0) {
        channel.mask = mask;
        channel.shift = static_cast<unsigned>(std::countr_zero(mask));
        channel.bits = static_cast<unsigned>(std::bit_width(mask >> channel.shift));
    }
    return channel;
}

// The channel's value as 8 bits: wide channels keep their top bits, short
// ones repeat their bits, so that a full channel stays full (5 bits: 31 gives
// 255, 16 gives 132).
uint8_t ChannelValue(uint32_t pixel, const Channel& channel) {
    if (channel.bits == 0) {
        return 0;
    }
    const uint32_t value = (pixel & channel.mask) >> channel.shift;
    if (channel.bits >= 8) {
        return static_cast<uint8_t>(value >> (channel.bits - 8));
    }
    uint32_t repeated = 0;
    unsigned filled = 0;
    for (; filled < 8; filled += channel.bits) {
        repeated = (repeated << channel.bits) | value;
    }
    return static_cast<uint8_t>(repeated >> (filled - 8));
}

// The layout of 16- and 32-bit pixels: the file's masks, or the fixed
// 5-5-5 and 8-8-8 ones of uncompressed files; alpha over a background.
struct PixelLayout {
    Channel red, green, blue, alpha;
    uint32_t background = 0;  // 0x00BBGGRR
};

PixelLayout LayoutOf(uint16_t fileBits, const uint32_t* masks) {
    static constexpr uint32_t kMasks16[4] = {0x7C00, 0x03E0, 0x001F, 0};
    static constexpr uint32_t kMasks32[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0};
    if (masks == nullptr) {
        masks = fileBits == 16 ? kMasks16 : kMasks32;
    }
    PixelLayout layout;
    layout.red = ChannelOf(masks[0]);
    layout.green = ChannelOf(masks[1]);
    layout.blue = ChannelOf(masks[2]);
    layout.alpha = ChannelOf(masks[3]);
    return layout;
}

uint8_t Composite(uint8_t colour, uint8_t alpha, uint32_t background) {
    return static_cast<uint8_t>((colour * alpha + (background & 0xFF) * (255 - alpha) + 127) / 255);
}

// Expands one file row of a depth the image model does not hold into a row of
// the held depth: 2-bit indices into 4-bit ones, 16- and 32-bit pixels into
// blue, green, red.
void WidenRow(const uint8_t* in, uint8_t* out, int32_t width, uint16_t fileBits,
              const PixelLayout& layout) {
    for (int32_t x = 0; x < width; ++x) {
        if (fileBits == 2) {
            AddPackedIndex(out, uint32_t(x), 4, GetPackedIndex(in, uint32_t(x), 2));
            continue;
        }
        const uint8_t* p = in + int64_t{x} * (fileBits / 8);
        const uint32_t pixel =
            fileBits == 16 ? uint32_t(p[0] | (p[1] << 8))
                           : uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24));
        uint8_t* bgr = out + 3 * int64_t{x};
        bgr[0] = ChannelValue(pixel, layout.blue);
        bgr[1] = ChannelValue(pixel, layout.green);
        bgr[2] = ChannelValue(pixel, layout.red);
        if (layout.alpha.bits != 0) {
            const uint8_t alpha = ChannelValue(pixel, layout.alpha);
            bgr[0] = Composite(bgr[0], alpha, layout.background >> 16);
            bgr[1] = Composite(bgr[1], alpha, layout.background >> 8);
            bgr[2] = Composite(bgr[2], alpha, layout.background);
        }
    }
}

bool IsWidened(uint16_t fileBits) {
    return fileBits == 2 || fileBits == 16 || fileBits == 32;
}

// Sets the index at column x of a 4- or 8-bit row.
void PutIndex(uint8_t* row, uint32_t x, uint8_t index, bool fourBits) {
    if (!fourBits) {
        row[x] = index;
        return;
    }
    uint8_t& byte = row[x / 2];
    byte = (x & 1) != 0 ? uint8_t((byte & 0xF0) | (index & 0x0F))
                        : uint8_t((byte & 0x0F) | (index << 4));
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
    const bool allFormats = options.allFormats;
    const std::string refusal =
        CompressionRefusal(header, !m_coreHeader && IsOs2Header(header.biSize), allFormats);
    if (!refusal.empty()) {
        SetErrorText(refusal.c_str());
        m_refusedWithoutAllFormats =
            CompressionRefusal(header, !m_coreHeader && IsOs2Header(header.biSize), true).empty();
        return false;
    }
    const uint32_t compression = header.biCompression;
    // RLE and bit fields have had their depths checked with the compression.
    if (compression == kUncompressed) {
        const std::string depthRefusal = DepthRefusal(header);
        if (!depthRefusal.empty()) {
            SetErrorText(depthRefusal.c_str());
            return false;
        }
    }
    const bool bitFields = compression == kBitFields || compression == kAlphaBitFields;
    // Masks sit in a longer header (red, green, blue, then alpha from 56
    // bytes on) or follow a 40-byte one; the palette follows them.
    uint32_t masks[4] = {};
    uint32_t headerRest =
        !m_coreHeader && header.biSize > kInfoHeaderSize ? header.biSize - kInfoHeaderSize : 0;
    if (bitFields) {
        const uint32_t maskBytes = headerRest > 0 ? std::min<uint32_t>(headerRest, sizeof masks)
                                                  : (compression == kAlphaBitFields ? 16 : 12);
        if (std::fread(masks, maskBytes, 1, stream) != 1) {
            SetErrorText(kShortHeader);
            return false;
        }
        headerRest -= std::min(headerRest, maskBytes);
    }
    // Longer headers (108, 124 bytes): the palette follows the whole header.
    if (headerRest > 0 && std::fseek(stream, long{headerRest}, SEEK_CUR) != 0) {
        SetErrorText(kNoSeek);
        return false;
    }

    const bool topDown = header.biHeight < 0;
    const int64_t height = topDown ? -int64_t{header.biHeight} : header.biHeight;
    const int64_t width = header.biWidth;
    const uint64_t sideWidth = width > 0 ? uint64_t(width) : 0;
    // Rows of 2, 16 and 32 bits are read through one file row of at most 4
    // bytes a pixel, padded.
    const uint64_t block = BlockBytes(sideWidth, uint64_t(height), header.biBitCount);
    const uint64_t fileRow = IsWidened(header.biBitCount) ? BytesOf(sideWidth + 1, 4) : 0;
    if (!FitsDecodeLimit(*this, options, sideWidth, uint64_t(height)) ||
        !FitsMemoryLimit(*this, options,
                         block > UINT64_MAX - fileRow ? UINT64_MAX : block + fileRow) ||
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
    if (compression == kRle8 || compression == kRle4) {
        ReadRle(stream, compression == kRle4, topDown);
        return true;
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
    return ReadRows(stream, header.biBitCount, topDown, bitFields ? masks : nullptr,
                    AlphaBackground(options));
}

void CRasterImageBMP::ReadRle(FILE* stream, bool fourBits, bool topDown) {
    const uint32_t width = static_cast<uint32_t>(m_header.biWidth);
    const int32_t rows = m_header.biHeight;
    uint32_t x = 0;
    int32_t y = 0;  // file row: the bottom one first, unless the file is top-down
    uint8_t literal[256];
    // Pixels the codes pass over (delta, end of line, a short file) stay index 0;
    // pixels beyond the right edge are dropped.
    while (y < rows) {
        uint8_t* row = m_info.pBits + int64_t{topDown ? rows - 1 - y : y} * m_info.rowBytes;
        const int count = std::getc(stream);
        const int value = std::getc(stream);
        if (count == EOF || value == EOF) {
            return;
        }
        if (count > 0) {
            for (int i = 0; i < count && x < width; ++i, ++x) {
                const int nibble = (i & 1) != 0 ? value & 0x0F : value >> 4;
                PutIndex(row, x, uint8_t(fourBits ? nibble : value), fourBits);
            }
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                ++y;
                break;
            case 1:  // end of picture
                return;
            case 2: {  // delta: right and up
                const int dx = std::getc(stream);
                const int dy = std::getc(stream);
                if (dx == EOF || dy == EOF) {
                    return;
                }
                x = std::min(x + uint32_t(dx), width);
                y += dy;
                break;
            }
            default: {  // a literal run, padded to a 16-bit boundary
                const size_t bytes = fourBits ? size_t(value + 1) / 2 : size_t(value);
                const size_t padded = bytes + (bytes & 1);
                const size_t got = std::fread(literal, 1, padded, stream);
                for (int i = 0; i < value && x < width; ++i, ++x) {
                    const size_t at = fourBits ? size_t(i) / 2 : size_t(i);
                    if (at >= got) {
                        return;  // the file ends inside the run
                    }
                    const int nibble = (i & 1) != 0 ? literal[at] & 0x0F : literal[at] >> 4;
                    PutIndex(row, x, uint8_t(fourBits ? nibble : literal[at]), fourBits);
                }
                if (got < padded) {
                    return;
                }
                break;
            }
        }
    }
}

bool CRasterImageBMP::ReadRows(FILE* stream, uint16_t fileBits, bool topDown, const uint32_t* masks,
                               uint32_t background) {
    PixelLayout layout = LayoutOf(fileBits, masks);
    layout.background = background;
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
            WidenRow(in, row, width, fileBits, layout);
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
