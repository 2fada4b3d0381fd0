/*
 * Loads a GIF into an 8-bit palette block stored bottom row first, and writes blocks of at most 8
 * bits per pixel as a single image. Decode walks the stream and passes each image it meets to
 * DecodeImage, which makes the block, fills the palette and runs the LZW decoder; the decoder
 * calls back into OutputRow line by line. A graphic control extension acts on the image after it,
 * because its transparent index waits in m_info until the palette is built. OutputRow relies on
 * the cursor and interlace fields that DecodeImage sets before decoding. Saving passes CanSave
 * before a byte is written.
 */
#include "codecs/gif.h"

#include <cstring>

#include "image/decode_limit.h"
#include "image/save_stream.h"
#include "image/stream_closer.h"
#include "platform/checked_size.h"

namespace {

constexpr char kNotPaletteImage[] = "GIF Images must be 8 bit or less";
constexpr char kCannotOpen[] = "Can't open GIF for writing";
constexpr char kWriteError[] = "Write Error in GIF file";
constexpr char kNotGif[] = "not a GIF file";
constexpr char kShortHeader[] = "GIF header is cut short";
constexpr char kNoImage[] = "GIF file holds no image";
constexpr char kNoImageData[] = "GIF image data is missing";
constexpr char kNoPixel[] = "GIF image data holds no pixel";
constexpr char kBadCodeSize[] = "GIF minimum code size is not 2 to 11";

constexpr int kExtensionIntroducer = 0x21;
constexpr int kImageSeparator = 0x2C;
constexpr int kGraphicControlLabel = 0xF9;
constexpr int32_t kMaxGifSide = 65535;

int TableEntries(uint8_t flags) {
    // The low three bits give a power of two: 0 means 2 entries, 7 means 256.
    return 2 << (flags & 7);
}

int ReadWord(const uint8_t* bytes) {
    // Low byte first: 0x40 0x01 is 320.
    return bytes[0] | (bytes[1] << 8);
}

void PutWord(int32_t value, FILE* stream) {
    std::fputc(value & 0xFF, stream);
    std::fputc((value / 256) & 0xFF, stream);
}

// Skips the data sub-blocks of an extension up to its terminator.
void SkipSubBlocks(FILE* stream) {
    // Each sub-block starts with its length; zero is the terminator and is consumed here. A seek
    // beyond the end of a file can succeed, and the next fgetc then ends the loop with EOF.
    for (int length = std::fgetc(stream); length != 0 && length != EOF;
         length = std::fgetc(stream)) {
        if (std::fseek(stream, length, SEEK_CUR) != 0) {
            return;
        }
    }
}

}  // namespace

bool CRasterImageGIF::LoadFile(const char* path, const LoadOptions& options) {
    FILE* stream = std::fopen(UsePath(path), "rb");
    if (stream == nullptr) {
        return false;
    }
    // Decode takes over the stream and closes it, also on failure.
    return Decode(stream, options);
}

bool CRasterImageGIF::Decode(FILE* stream, const LoadOptions& options) {
    const CStreamCloser closer(stream);

    uint8_t header[13];
    const size_t got = std::fread(header, 1, sizeof header, stream);
    // The signature is tested before the length, so a short file that starts like a GIF gets the
    // header message and not the signature one.
    if (got < 4 || std::memcmp(header, "GIF8", 4) != 0) {
        SetErrorText(kNotGif);
        return false;
    }
    // Forgets the index of an earlier load; without this an old transparent colour would be
    // applied to a file that has none.
    m_info.transparentIndex = -1;
    if (got < sizeof header) {
        SetErrorText(kShortHeader);
        return false;
    }

    // Zeroed first, so entries that a short read does not fill are black.
    ColourTable table{};
    const bool globalTable = (header[10] & 0x80) != 0;
    if (globalTable) {
        table.entryCount = static_cast<int16_t>(TableEntries(header[10]));
        (void)std::fread(table.rgb, 3, static_cast<size_t>(table.entryCount), stream);
    }

    // With nothing decoded the caller's previous picture would pass for this
    // file's, so a stream without an image is refused.
    bool decoded = false;
    bool whitePresent = false;
    int32_t frameCounter = 0;
    for (;;) {
        const int byte = std::fgetc(stream);
        if (byte == EOF) {
            break;
        }
        if (byte == kExtensionIntroducer) {
            const int label = std::fgetc(stream);
            if (label == EOF) {
                break;
            }
            if (label == kGraphicControlLabel) {
                uint8_t control[4];
                // The block must state 4 bytes: flags, a two-byte delay in hundredths of a second,
                // and the transparent index. Its terminator is left for SkipSubBlocks below.
                if (std::fgetc(stream) != 4 || std::fread(control, 1, 4, stream) != 4) {
                    break;
                }
                if ((control[0] & 1) != 0) {
                    m_info.transparentIndex = control[3];
                }
                m_info.frameDelay = ReadWord(control + 1);
            }
            SkipSubBlocks(stream);
        } else if (byte == kImageSeparator) {
            uint8_t descriptor[9];
            if (std::fread(descriptor, 1, sizeof descriptor, stream) != sizeof descriptor) {
                break;
            }
            if (!DecodeImage(stream, options, descriptor, table, globalTable, whitePresent)) {
                return false;
            }
            decoded = true;
        } else {
            // Bytes that start neither an extension nor an image count frames, usually the zero
            // terminator that DecodeImage leaves after the image data. For frameIndex 1 the first
            // terminator raises the counter to 1, the second image is decoded over the first, and
            // the next terminator ends the loop. If the stream ends sooner, the last decoded image
            // stays.
            if (frameCounter == m_info.frameIndex) {
                break;
            }
            ++frameCounter;
        }
    }
    if (!decoded) {
        SetErrorText(kNoImage);
    }
    return decoded;
}

bool CRasterImageGIF::DecodeImage(FILE* stream, const LoadOptions& options,
                                  const uint8_t* descriptor, ColourTable& table, bool globalTable,
                                  bool& whitePresent) {
    // Bit 7 announces a local table, bit 6 interlacing, and the low three bits size the table.
    const uint8_t flags = descriptor[8];
    const bool localTable = (flags & 0x80) != 0;
    if (localTable) {
        table.entryCount = static_cast<int16_t>(TableEntries(flags));
        (void)std::fread(table.rgb, 3, static_cast<size_t>(table.entryCount), stream);
    }
    const int32_t width = ReadWord(descriptor + 4);
    const int32_t height = ReadWord(descriptor + 6);
    // Both limits are tested before the block is made, so an image over them costs no allocation.
    if (!FitsDecodeLimit(*this, options, uint64_t(width), uint64_t(height)) ||
        !FitsMemoryLimit(*this, options, BlockBytes(uint64_t(width), uint64_t(height), 8)) ||
        CreateForFile(width, height, 8) == nullptr) {
        return false;
    }
    if (localTable || globalTable) {
        BuildPalette(table, options, whitePresent);
        const int32_t transparent = m_info.transparentIndex;
        if (options.keepAlpha && transparent >= 0 && transparent < 256) {
            // BuildPalette made all 256 entries for a transparent index.
            m_alpha.assign(m_header.biClrUsed, 255);
            m_alpha[size_t(transparent)] = 0;
        }
    }

    // The stream's first row is the top of the picture, which is the last row of the block, so the
    // cursor starts there and counts down.
    m_cursor = RowCursor{0, height - 1};
    interlaced = flags & 0x40;
    interlaceHeight = height;
    interlaceStep = 8;
    interlaceRow = 0;
    interlacePass = 0;
    // Must come before DecodeLzw: it drops the read-ahead of the previous image.
    m_decoder.BeginImage(stream);
    // OutputRow is called from inside this call, so the fields above must be set by now.
    const int64_t pixels = m_decoder.DecodeLzw(width, *this);
    // A picture with no decoded pixel would pass for a blank image.
    if (pixels <= 0) {
        SetErrorText(pixels == CGifLzwDecoder::kBadCodeSize ? kBadCodeSize
                     : pixels == CGifLzwDecoder::kNoData    ? kNoImageData
                                                            : kNoPixel);
        return false;
    }
    // Width is above zero here, as DecodeLzw reports no pixels for a zero width. Only full rows
    // count: 250 pixels at width 100 are 2 rows.
    if (pixels / width < height) {
        WarnCutShort(pixels / width, height);
    }
    // Reading goes on at the first byte the image data did not use.
    const int32_t unread = m_decoder.UnreadBytes();
    // The decoder reads up to 16384 bytes ahead and may hold later blocks. The seek also clears
    // the end-of-file mark a short read leaves, so the loop in Decode can go on.
    if (unread > 0) {
        (void)std::fseek(stream, -long{unread}, SEEK_CUR);
    }
    return true;
}

// Turns the colour table into separate channels and sets the palette from them. Without a
// transparent index the palette has the table's size; with one it is filled up to 256 entries, so
// that the index has an entry even when it lies past the table. The steps are ordered: black
// first, then white for the unused entries, then the background, which therefore wins.
void CRasterImageGIF::BuildPalette(const ColourTable& table, const LoadOptions& options,
                                   bool& whitePresent) {
    uint8_t red[256] = {};
    uint8_t green[256] = {};
    uint8_t blue[256] = {};
    const int entries = table.entryCount;
    for (int i = 0; i < entries; ++i) {
        red[i] = table.rgb[3 * i];
        green[i] = table.rgb[3 * i + 1];
        blue[i] = table.rgb[3 * i + 2];
        if (red[i] == 255 && green[i] == 255 && blue[i] == 255) {
            whitePresent = true;
        }
    }
    uint32_t count = static_cast<uint32_t>(entries);
    const int32_t transparent = m_info.transparentIndex;
    if (transparent >= 0 && transparent < 256) {
        red[transparent] = green[transparent] = blue[transparent] = 0;
        // Entries past the table, the transparent one included when it lies
        // there, become white; failing any white, the last entry does.
        if (entries < 256) {
            std::memset(red + entries, 255, static_cast<size_t>(256 - entries));
            std::memset(green + entries, 255, static_cast<size_t>(256 - entries));
            std::memset(blue + entries, 255, static_cast<size_t>(256 - entries));
            whitePresent = true;
        }
        if (!whitePresent) {
            red[255] = green[255] = blue[255] = 255;
        }
        if (options.hasBackground) {
            // The background holds red in its low byte: 0x0000FF is pure red.
            red[transparent] = static_cast<uint8_t>(options.background);
            green[transparent] = static_cast<uint8_t>(options.background >> 8);
            blue[transparent] = static_cast<uint8_t>(options.background >> 16);
        }
        count = 256;
    }
    SetPaletteChannels(count, red, green, blue);
}

// Stores one decoded line. Plain images fill the block from its last row down and return -1 once
// the cursor leaves it, which stops the decoder. Interlaced images return 0 even for surplus
// lines, so those are still decoded to the end of the data.
int CRasterImageGIF::OutputRow(const uint8_t* bytes, int32_t count) {
    // The final line can be shorter than the image; the rest of its row is left as it was.
    const int32_t copied = count < m_header.biWidth ? count : m_header.biWidth;
    if (interlaced == 0) {
        if (!IsInside(m_cursor.column, m_cursor.row)) {
            return -1;
        }
        // The offset is computed in 64 bits, as row times row size can pass the 32-bit range.
        std::memcpy(m_info.pBits + int64_t{m_cursor.row} * m_info.rowBytes, bytes,
                    static_cast<size_t>(copied));
        --m_cursor.row;
        return 0;
    }
    // interlaceRow counts from the top of the picture, block rows from the bottom.
    const int32_t row = m_header.biHeight - 1 - interlaceRow;
    if (IsInside(0, row)) {
        std::memcpy(m_info.pBits + int64_t{row} * m_info.rowBytes, bytes,
                    static_cast<size_t>(copied));
    }
    interlaceRow += interlaceStep;
    // Passes with no row inside the image are skipped. After the fourth pass
    // the step goes to 1 and then 0: extra rows sweep down from row 0 and
    // then all land on row 0.
    while (interlaceRow >= interlaceHeight) {
        // The first two passes both step by 8, so halving starts after the second. With height 10
        // the rows come as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9; the start of each later
        // pass is half its step.
        if (interlacePass > 0) {
            interlaceStep /= 2;
        }
        ++interlacePass;
        interlaceRow = interlaceStep / 2;
    }
    return 0;
}

bool CRasterImageGIF::CanSave() {
    if (!IsValid() || m_header.biWidth <= 0 || m_header.biHeight <= 0) {
        SetErrorText(kEmptyImage);
        return false;
    }
    if (m_header.biBitCount > 8) {
        SetErrorText(kNotPaletteImage);
        return false;
    }
    // The format holds 16-bit sides; a wider image would be written wrapped.
    int32_t rowBytes = 0;
    if (m_header.biWidth > kMaxGifSide || m_header.biHeight > kMaxGifSide ||
        !DibRowBytes(m_header.biWidth, m_header.biBitCount, &rowBytes)) {
        SetErrorText("GIF sides are at most 65535 pixels");
        return false;
    }
    return true;
}

bool CRasterImageGIF::SaveFile(const char* path) {
    // Tested before fopen, because opening with "wb" would empty an existing file even for an
    // image that is then refused.
    if (!CanSave()) {
        return false;
    }
    FILE* stream = std::fopen(UsePath(path), "wb");
    if (stream == nullptr) {
        SetErrorText(kCannotOpen);
        return false;
    }
    return Encode(stream);
}

bool CRasterImageGIF::Encode(FILE* stream) {
    // Callers can come here without SaveFile, so the test is repeated; a refusal still closes the
    // stream.
    if (!CanSave()) {
        std::fclose(stream);
        return false;
    }
    const int32_t gifWidth = m_header.biWidth;
    const int32_t gifHeight = m_header.biHeight;
    const int32_t gifBitsPerPixel = m_header.biBitCount;
    int32_t rowBytes = 0;
    // The result needs no check, since CanSave made the same call and it succeeded.
    DibRowBytes(gifWidth, static_cast<uint32_t>(gifBitsPerPixel), &rowBytes);

    // The format has no minimum code size below 2, so 1-bit images use 2 as well.
    const int minCodeSize = gifBitsPerPixel <= 1 ? 2 : gifBitsPerPixel;
    const int tableBits = gifBitsPerPixel - 1;
    std::fwrite("GIF87a", 1, 6, stream);
    PutWord(gifWidth, stream);
    PutWord(gifHeight, stream);
    // The depth less one goes in twice, as colour resolution and as table size: 8 bits give 0xF7,
    // 4 bits give 0xB3, 1 bit gives 0x80.
    std::fputc(0x80 | (tableBits << 4) | tableBits, stream);
    std::fputc(0, stream);  // background colour
    std::fputc(0, stream);  // pixel aspect ratio
    const RGBQUAD* palette = GetPalette();
    for (uint32_t i = 0; palette != nullptr && i < m_header.biClrUsed; ++i) {
        const uint8_t rgb[3] = {palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue};
        std::fwrite(rgb, 1, 3, stream);
    }
    std::fputc(kImageSeparator, stream);
    PutWord(0, stream);
    PutWord(0, stream);
    PutWord(gifWidth, stream);
    PutWord(gifHeight, stream);
    std::fputc(0, stream);  // no local table, not interlaced
    std::fputc(minCodeSize, stream);

    CGifPixelWalker pixels(m_info.pBits, rowBytes, gifWidth, gifHeight, gifBitsPerPixel);
    // The first codes are one bit wider than the minimum code size, to make room for the clear and
    // end codes.
    const bool encoded = m_encoder.CompressLzw(minCodeSize + 1, stream, pixels);
    // The empty sub-block that ends the image data, followed by the trailer.
    std::fputc(0, stream);
    std::fputc(';', stream);
    // Header and trailer bytes leave a failure in the stream's error flag,
    // which the close looks at with the flush and the close itself.
    if (!CloseSavedStream(*this, stream, encoded)) {
        SetErrorText(kWriteError);
        return false;
    }
    return true;
}
