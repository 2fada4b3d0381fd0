/*
 * Reads one entry of an icon file into a palette image and writes such an image back as an icon
 * with a single entry. Decode goes from the directory to the entry chosen by frameIndex, checks it
 * against the limits, then reads palette and colour rows straight into the block. SaveFile works
 * out every size first, because the directory entry precedes the data it measures, and then writes
 * directory, entry, header, palette, rows and mask in file order.
 */
#include "codecs/ico.h"

#include <cstring>
#include <memory>
#include <new>

#include "image/decode_limit.h"
#include "image/save_stream.h"
#include "image/stream_closer.h"
#include "platform/checked_size.h"

namespace {

constexpr char kCantSave[] = "Can't save this image as icon";
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint16_t kIconType = 1;

#pragma pack(push, 1)
// Read and written as raw bytes, so the order and sizes of the fields are the file format itself.
struct IconDir {
    uint16_t idReserved;
    uint16_t idType;
    uint16_t idCount;
};

struct IconDirEntry {
    uint8_t bWidth;
    uint8_t bHeight;
    uint8_t bColorCount;
    uint8_t bReserved;
    uint16_t wPlanes;
    uint16_t wBitCount;
    uint32_t dwBytesInRes;
    uint32_t dwImageOffset;
};
#pragma pack(pop)

static_assert(sizeof(IconDir) == 6);
static_assert(sizeof(IconDirEntry) == 16);

// A count of 256 does not fit the byte and is stored as 0, which the default turns into 8 bits, as
// it does any count other than 2 and 16.
uint16_t DepthFromColorCount(uint8_t colorCount) {
    switch (colorCount) {
        case 2:
            return 1;
        case 16:
            return 4;
        default:
            return 8;
    }
}

// PNG-compressed entries are not DIBs; reading one as a DIB would be garbage.
bool HoldsPng(FILE* stream, uint32_t offset) {
    uint8_t start[sizeof kPngSignature];
    return std::fseek(stream, long{offset}, SEEK_SET) == 0 &&
           std::fread(start, sizeof start, 1, stream) == 1 &&
           std::memcmp(start, kPngSignature, sizeof start) == 0;
}

}  // namespace

bool CRasterImageICO::LoadFile(const char* path, const LoadOptions& options) {
    FILE* stream = std::fopen(UsePath(path), "rb");
    if (stream == nullptr) {
        return false;
    }
    return Decode(stream, options);
}

bool CRasterImageICO::Decode(FILE* stream, const LoadOptions& options) {
    const CStreamCloser closer(stream);

    IconDir dir;
    if (std::fread(&dir, sizeof dir, 1, stream) != 1 || dir.idReserved != 0 ||
        dir.idType != kIconType) {
        SetErrorText("not an icon file");
        return false;
    }
    // Set before the entries are read, so the count is known even when the chosen entry is then
    // refused.
    m_info.frameCount = dir.idCount;
    // At most 65535 entries of 16 bytes.
    std::unique_ptr<IconDirEntry[]> entries(new (std::nothrow) IconDirEntry[dir.idCount]);
    if (!entries ||
        std::fread(entries.get(), sizeof(IconDirEntry), dir.idCount, stream) != dir.idCount) {
        SetErrorText("icon directory is cut short");
        return false;
    }
    // An empty directory passes the read above, with 0 entries wanted and 0 got, and is refused
    // here because no index is below 0.
    const int32_t index = m_info.frameIndex;
    if (index < 0 || index >= dir.idCount) {
        SetErrorText("icon entry not present");
        return false;
    }
    // The entry is copied so that the table, up to about 1 MiB, can be freed before the pixels are
    // allocated.
    const IconDirEntry entry = entries[index];
    entries.reset();
    if (entry.bWidth == 0 || entry.bHeight == 0) {
        SetErrorText("icons of 256 pixels are not supported");
        return false;
    }
    if (HoldsPng(stream, entry.dwImageOffset)) {
        SetErrorText("PNG-compressed icons are not supported");
        return false;
    }

    m_info.transparentIndex = -1;
    const uint16_t depth = DepthFromColorCount(entry.bColorCount);
    // The order matters: both limits are checked before CreateForFile allocates anything.
    if (!FitsDecodeLimit(*this, options, entry.bWidth, entry.bHeight) ||
        !FitsMemoryLimit(*this, options, BlockBytes(entry.bWidth, entry.bHeight, depth)) ||
        CreateForFile(entry.bWidth, entry.bHeight, depth) == nullptr) {
        return false;
    }
    // The entry's own 40-byte header is skipped: the directory gives the size.
    if (std::fseek(stream, long{entry.dwImageOffset} + 40, SEEK_SET) != 0) {
        SetErrorText("icon file cannot be positioned");
        return false;
    }
    // biClrUsed must not exceed the 256 entries of this table, since the read below trusts it for
    // its length.
    RGBQUAD palette[256] = {};
    // A short file keeps zeroed entries and rows; the mask is never read.
    (void)std::fread(palette, sizeof(RGBQUAD), m_header.biClrUsed, stream);
    SetPaletteQuads(palette, static_cast<int32_t>(m_header.biClrUsed));
    const size_t got = std::fread(m_info.pBits, 1, m_header.biSizeImage, stream);
    if (got < m_header.biSizeImage) {
        // Only complete rows count: 100 bytes at 32 bytes a row report 3. The picture is still
        // returned as loaded.
        WarnCutShort(int64_t(got / size_t(m_info.rowBytes)), m_header.biHeight);
    }
    return true;
}

bool CRasterImageICO::SaveFile(const char* path) {
    if (m_header.biBitCount > 8 || m_header.biWidth > 255 || m_header.biHeight > 255) {
        SetErrorText(kCantSave);
        return false;
    }
    const char* file = UsePath(path);
    // Checked before the file is opened, because opening for writing would empty an existing file.
    const RGBQUAD* palette = GetPalette();
    if (palette == nullptr) {
        SetErrorText(kEmptyImage);
        return false;
    }
    FILE* stream = std::fopen(file, "wb");
    if (stream == nullptr) {
        return false;
    }
    // Sides of at most 255 pixels keep every size below 2^18.
    const auto width = static_cast<uint32_t>(m_header.biWidth);
    const auto height = static_cast<uint32_t>(m_header.biHeight);
    // The mask holds 1 bit per pixel whatever the image's depth, so its rows need a length of
    // their own.
    int32_t maskRowBytes = 0;
    DibRowBytes(width, 1, &maskRowBytes);
    const uint32_t maskBytes = static_cast<uint32_t>(maskRowBytes) * height;
    const uint32_t pixelBytes = static_cast<uint32_t>(m_info.rowBytes) * height;

    const IconDir dir{0, kIconType, 1};
    IconDirEntry entry{};
    entry.bWidth = static_cast<uint8_t>(width);
    entry.bHeight = static_cast<uint8_t>(height);
    // 256 colours become 0 and 16 stay 16, which DepthFromColorCount reads back as 8 and 4 bits.
    entry.bColorCount = static_cast<uint8_t>(m_header.biClrUsed & 0xFF);
    entry.wBitCount = m_header.biBitCount;
    // Counts everything after the directory: 32 x 32 pixels at 8 bits with 256 colours take 40 +
    // 1024 + 1024 + 128 = 2216 bytes.
    entry.dwBytesInRes = kInfoHeaderSize + GetPaletteBytes() + pixelBytes + maskBytes;
    // The data follows the one entry directly, at 6 + 16 = 22.
    entry.dwImageOffset = sizeof dir + sizeof entry;
    BITMAPINFOHEADER header{};
    header.biSize = kInfoHeaderSize;
    header.biWidth = m_header.biWidth;
    header.biHeight = m_header.biHeight * 2;  // colour bitmap and mask together
    header.biPlanes = 1;
    header.biBitCount = m_header.biBitCount;
    header.biSizeImage = pixelBytes;

    // A failed write (a full disk) must not count as a saved icon.
    bool written = std::fwrite(&dir, sizeof dir, 1, stream) == 1 &&
                   std::fwrite(&entry, sizeof entry, 1, stream) == 1 &&
                   std::fwrite(&header, sizeof header, 1, stream) == 1 &&
                   std::fwrite(palette, GetPaletteBytes(), 1, stream) == 1 &&
                   std::fwrite(m_info.pBits, pixelBytes, 1, stream) == 1;
    if (written) {
        // The trailing parentheses zero the array, and a 0 bit in an icon's mask means opaque.
        const std::unique_ptr<uint8_t[]> mask(new (std::nothrow) uint8_t[maskBytes]());
        if (!mask) {
            // This return bypasses CloseSavedStream, so the stream has to be closed here.
            std::fclose(stream);
            SetErrorText("out of memory for the icon mask");
            return false;
        }
        written = std::fwrite(mask.get(), maskBytes, 1, stream) == 1;
    }
    return CloseSavedStream(*this, stream, written);
}
