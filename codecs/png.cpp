#include "codecs/png.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "image/decode_limit.h"
#include "image/metadata.h"
#include "image/save_stream.h"
#include "platform/packed_pixels.h"

namespace {

// A damaged file can repeat a warning per chunk; a few distinct ones say it.
constexpr size_t kMaxWarnings = 8;

// The library's error text becomes the image's reason; the jump back to the
// recovery point is the library's own, so no C++ frame is crossed.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    static_cast<CRasterImage*>(png_get_error_ptr(png))->SetErrorText(message);
    png_longjmp(png, 1);
}

// libpng only warns about a chunk longer than the chunk limit and then sets
// its whole claimed length aside; past the limit the file is refused.
constexpr char kChunkTooLarge[] = "chunk data is too large";

void PngWarning(png_structp png, png_const_charp message) {
    const std::string_view text(message);
    if (text.ends_with(kChunkTooLarge)) {
        PngError(png, message);
    }
    std::vector<std::string>& warnings =
        static_cast<CRasterImage*>(png_get_error_ptr(png))->m_warnings;
    if (warnings.size() < kMaxWarnings &&
        std::find(warnings.begin(), warnings.end(), message) == warnings.end()) {
        warnings.emplace_back(message);
    }
}

// Writes through the stream, reporting a failed write with its C library
// reason (a full disk) rather than the library's bare "Write Error".
void PngWrite(png_structp png, png_bytep data, size_t length) {
    if (std::fwrite(data, 1, length, static_cast<FILE*>(png_get_io_ptr(png))) != length) {
        png_error(png, std::strerror(errno));
    }
}

// What a read goes through: the stream, the memory limit, the most a chunk
// may claim without the memory limit (ChunkLimit), and the length the last
// chunk claims.
struct PngSource {
    FILE* file;
    const LoadOptions* options;
    uint64_t fileChunkLimit;
    png_uint_32 chunkLength;
};

// Reads through the stream; a short file says so instead of "Read Error".
void PngRead(png_structp png, png_bytep data, size_t length) {
    PngSource& source = *static_cast<PngSource*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, source.file) != length) {
        png_error(png, std::ferror(source.file) ? std::strerror(errno) : "PNG file is cut short");
    }
    // libpng reads a chunk's length and name in one read of 8 bytes, then
    // checks the length.
    if (length == 8) {
        source.chunkLength = png_get_uint_32(data);
    }
}

// A chunk that claims more than the file holds is refused with libpng's
// reason; one the file may hold but the memory limit does not, with the
// limit's.
void PngReadWarning(png_structp png, png_const_charp message) {
    const PngSource& source = *static_cast<const PngSource*>(png_get_io_ptr(png));
    if (std::string_view(message).ends_with(kChunkTooLarge) &&
        source.chunkLength <= source.fileChunkLimit &&
        !FitsMemoryLimit(*static_cast<CRasterImage*>(png_get_error_ptr(png)), *source.options,
                         source.chunkLength)) {
        png_longjmp(png, 1);
    }
    PngWarning(png, message);
}

void PngFlush(png_structp png) {
    if (std::fflush(static_cast<FILE*>(png_get_io_ptr(png))) != 0) {
        png_error(png, std::strerror(errno));
    }
}

constexpr char kNoStructures[] = "out of memory for the PNG library";

// Chunks that make libpng composite alpha in linear light; without them it
// blends the file's own sample values, which is what every file gets. iCCP
// is kept aside as an unknown chunk, so its profile is read but never used.
constexpr png_byte kColourSpaceChunks[] = {'g', 'A', 'M', 'A', '\0', 's', 'R', 'G', 'B', '\0',
                                           'i', 'C', 'C', 'P', '\0', 'c', 'H', 'R', 'M', '\0'};
constexpr png_byte kIccpChunk[] = {'i', 'C', 'C', 'P', '\0'};
// The longest profile name, without its terminating zero.
constexpr size_t kMaxProfileName = 79;

static_assert(sizeof(png_color) == 3, "PLTE entries are packed red, green, blue triples");

// How the rows that libpng delivers map to block rows.
enum class RowLayout {
    kPacked,  // 1, 4 or 8 bits per pixel, the same in the block
    kTwoBit,  // 2-bit indices, held as 4-bit ones
    kRgb,     // red, green, blue, held as blue, green, red
    kRgba,    // red, green, blue, alpha, held as blue, green, red and m_alpha
};

struct PngHeader {
    png_uint_32 width;
    png_uint_32 height;
    int colorType;
    bool interlaced;
    uint16_t deliveredBits;  // bits per pixel of a row after the transformations
    RowLayout layout;
    bool keepsAlpha;  // the file's alpha or tRNS is kept, not composited
};

// The colour alpha is composited over, as libpng takes it.
png_color_16 BackgroundOf(const LoadOptions& options) {
    const uint32_t colour = AlphaBackground(options);
    png_color_16 background{};
    background.red = static_cast<png_uint_16>(colour & 0xFF);
    background.green = static_cast<png_uint_16>((colour >> 8) & 0xFF);
    background.blue = static_cast<png_uint_16>((colour >> 16) & 0xFF);
    return background;
}

// The bytes left in the stream, or 0 when it cannot tell.
uint64_t BytesLeft(FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) {
        return 0;
    }
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0) {
        return 0;
    }
    return end > here ? static_cast<uint64_t>(end - here) : 0;
}

// IHDR's length: a header is always read, so a refusal can say what the
// whole decode needs.
constexpr uint64_t kHeaderChunkBytes = 13;

// The most one ancillary chunk (a profile, a text) may claim: no more than
// the whole decode may take, and never less than what the file itself holds,
// so a chunk is refused only when it claims bytes the file does not have.
png_alloc_size_t ChunkLimit(png_alloc_size_t libraryLimit, PngSource* source,
                            const LoadOptions& options) {
    source->fileChunkLimit = std::max<uint64_t>(libraryLimit, BytesLeft(source->file));
    uint64_t limit = source->fileChunkLimit;
    if (options.maxMemory != 0) {
        limit = std::min(limit, options.maxMemory);
    }
    return static_cast<png_alloc_size_t>(
        std::clamp<uint64_t>(limit, kHeaderChunkBytes, PNG_UINT_31_MAX));
}

// Reads the header and requests the transformations. libpng's error handler
// jumps back here over library frames only; nothing in this function has a
// destructor, and the background record is declared before setjmp.
bool ReadHeader(png_structp png, png_infop info, PngSource* source, const LoadOptions& options,
                PngHeader* header) {
    png_color_16 background = BackgroundOf(options);
    const png_alloc_size_t chunkLimit = ChunkLimit(png_get_chunk_malloc_max(png), source, options);
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_read_fn(png, source, PngRead);
    // The decode limit, not libpng's smaller default, decides which sizes
    // are too large, so every refusal gives the same reason.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(png, chunkLimit);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kColourSpaceChunks,
                                sizeof kColourSpaceChunks / 5);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kIccpChunk, 1);
    png_read_info(png, info);
    int bitDepth = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &header->width, &header->height, &bitDepth, &header->colorType,
                 &interlace, nullptr, nullptr);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    header->keepsAlpha =
        options.keepAlpha && ((header->colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTrns);
    if (!header->keepsAlpha) {
        png_set_background(png, &background, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
    if (bitDepth == 16) {
        png_set_strip_16(png);
    }
    header->interlaced = interlace != PNG_INTERLACE_NONE;
    // Palette and grey files up to 8 bits keep their tRNS per entry
    // (ReadEntryAlpha); every other kept alpha arrives as a fourth sample.
    const bool perEntry = header->colorType == PNG_COLOR_TYPE_PALETTE ||
                          (header->colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8);
    if (header->keepsAlpha && !perEntry) {
        if (hasTrns) {
            png_set_tRNS_to_alpha(png);
        }
        png_set_gray_to_rgb(png);
        header->deliveredBits = 32;
        header->layout = RowLayout::kRgba;
        return true;
    }
    switch (header->colorType) {
        case PNG_COLOR_TYPE_PALETTE:
        case PNG_COLOR_TYPE_GRAY:
            // 16-bit grey arrives stripped to 8 bits.
            header->deliveredBits = static_cast<uint16_t>(std::min(bitDepth, 8));
            header->layout = bitDepth == 2 ? RowLayout::kTwoBit : RowLayout::kPacked;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            // Widened to RGB first, so the composite is over the same colour
            // background as every other file with alpha.
            png_set_gray_to_rgb(png);
            header->deliveredBits = 24;
            header->layout = RowLayout::kRgb;
            break;
        default:
            header->deliveredBits = 24;
            header->layout = RowLayout::kRgb;
            break;
    }
    return true;
}

// The block row in the library's layout, for the later passes of an
// interlaced file, which add their pixels to those already decoded.
void LoadRow(const uint8_t* row, const uint8_t* alpha, uint8_t* buffer, size_t n, png_uint_32 width,
             RowLayout layout) {
    switch (layout) {
        case RowLayout::kPacked:
            std::memcpy(buffer, row, n);
            break;
        case RowLayout::kRgb:
            std::memcpy(buffer, row, n);
            CRasterImage::SwapRedBlue(buffer, static_cast<int32_t>(n));
            break;
        case RowLayout::kTwoBit:
            std::memset(buffer, 0, (width + 3) / 4);
            for (png_uint_32 x = 0; x < width; ++x) {
                AddPackedIndex(buffer, x, 2, GetPackedIndex(row, x, 4));
            }
            break;
        case RowLayout::kRgba:
            for (png_uint_32 x = 0; x < width; ++x, row += 3, buffer += 4) {
                buffer[0] = row[2];
                buffer[1] = row[1];
                buffer[2] = row[0];
                buffer[3] = alpha[x];
            }
            break;
    }
}

void StoreRow(uint8_t* buffer, uint8_t* row, uint8_t* alpha, size_t n, png_uint_32 width,
              RowLayout layout) {
    switch (layout) {
        case RowLayout::kPacked:
            std::memcpy(row, buffer, n);
            break;
        case RowLayout::kRgb:
            CRasterImage::SwapRedBlue(buffer, static_cast<int32_t>(n));
            std::memcpy(row, buffer, n);
            break;
        case RowLayout::kTwoBit:
            std::memset(row, 0, (width + 1) / 2);
            for (png_uint_32 x = 0; x < width; ++x) {
                AddPackedIndex(row, x, 4, GetPackedIndex(buffer, x, 2));
            }
            break;
        case RowLayout::kRgba:
            for (png_uint_32 x = 0; x < width; ++x, row += 3, buffer += 4) {
                row[0] = buffer[2];
                row[1] = buffer[1];
                row[2] = buffer[0];
                alpha[x] = buffer[3];
            }
            break;
    }
}

// Reads every row of every pass into the block, top row first. As in
// ReadHeader, the error jump crosses library frames only and this function
// holds no object with a destructor.
bool ReadRows(png_structp png, const PngHeader& header, CRasterImage& image, uint8_t* buffer,
              size_t bufferBytes) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    const int passes = header.interlaced ? png_set_interlace_handling(png) : 1;
    const size_t n = std::min(bufferBytes, static_cast<size_t>(image.m_info.rowBytes));
    const bool pixelAlpha = header.layout == RowLayout::kRgba;
    for (int pass = 0; pass < passes; ++pass) {
        for (int32_t y = image.m_header.biHeight - 1; y >= 0; --y) {
            uint8_t* row = image.m_info.pBits + int64_t{y} * image.m_info.rowBytes;
            uint8_t* alpha =
                pixelAlpha ? image.m_alpha.data() + int64_t{y} * header.width : nullptr;
            if (pass > 0) {
                LoadRow(row, alpha, buffer, n, header.width, header.layout);
            }
            png_read_row(png, buffer, nullptr);
            StoreRow(buffer, row, alpha, n, header.width, header.layout);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

// A palette file's tRNS counts only when the caller gave a background: each
// entry is blended over it by its alpha, so its pixels need no alpha later.
void ComposePaletteAlpha(png_structp png, png_infop info, const LoadOptions& options,
                         png_color* palette, int entries) {
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (!options.hasBackground || png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) == 0 ||
        alpha == nullptr) {
        return;
    }
    const png_color_16 background = BackgroundOf(options);
    auto blend = [](unsigned colour, unsigned over, unsigned a) {
        return static_cast<png_byte>((colour * a + over * (255 - a) + 127) / 255);
    };
    for (int i = 0; i < std::min(entries, alphaCount); ++i) {
        palette[i].red = blend(palette[i].red, background.red, alpha[i]);
        palette[i].green = blend(palette[i].green, background.green, alpha[i]);
        palette[i].blue = blend(palette[i].blue, background.blue, alpha[i]);
    }
}

// A palette file's tRNS gives its entries' alpha (the entries it leaves
// out are opaque); a grey file's names the one level that is transparent.
void ReadEntryAlpha(png_structp png, png_infop info, const PngHeader& header, CRasterImage& image) {
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p grey = nullptr;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, &grey) == 0) {
        return;
    }
    image.m_alpha.assign(image.m_header.biClrUsed, 255);
    if (header.colorType == PNG_COLOR_TYPE_PALETTE && alpha != nullptr) {
        const size_t count =
            std::min<size_t>(size_t(std::max(alphaCount, 0)), image.m_alpha.size());
        std::copy(alpha, alpha + count, image.m_alpha.begin());
    } else if (header.colorType == PNG_COLOR_TYPE_GRAY && grey != nullptr &&
               grey->gray < (1u << header.deliveredBits)) {
        image.m_alpha[grey->gray] = 0;
    }
}

struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// The profile of an iCCP chunk's data: a name of 1 to 79 bytes and its zero,
// method 0, then the zlib stream. False when any of it is malformed or the
// profile outgrows kMaxIccProfileBytes.
bool InflateProfile(const uint8_t* data, size_t size, std::vector<uint8_t>* profile) {
    const auto* nameEnd = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (nameEnd == nullptr || nameEnd == data || size_t(nameEnd - data) > kMaxProfileName ||
        size - size_t(nameEnd - data) < 2 || nameEnd[1] != 0) {
        return false;
    }
    const uint8_t* compressed = nameEnd + 2;
    z_stream stream{};
    // The chunk's size passed libpng's chunk limit, far below 4 GiB.
    stream.next_in = const_cast<Bytef*>(compressed);
    stream.avail_in = static_cast<uInt>(size - size_t(compressed - data));
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    const std::unique_ptr<z_stream, InflateEnd> end(&stream);
    uint8_t buffer[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = sizeof buffer - stream.avail_out;
        if (profile->size() + produced > kMaxIccProfileBytes) {
            return false;
        }
        profile->insert(profile->end(), buffer, buffer + produced);
    }
    return result == Z_STREAM_END && !profile->empty();
}

// Takes the profile of the first iCCP chunk that libpng set aside; one that
// cannot be read is left out with a warning.
void KeepIccProfile(png_structp png, png_infop info, CRasterImage& image) {
    png_unknown_chunkp chunks = nullptr;
    const int count = png_get_unknown_chunks(png, info, &chunks);
    for (int i = 0; i < count; ++i) {
        if (std::memcmp(chunks[i].name, kIccpChunk, 4) != 0) {
            continue;
        }
        try {
            if (!InflateProfile(chunks[i].data, chunks[i].size, &image.m_iccProfile)) {
                image.m_iccProfile.clear();
                image.m_warnings.emplace_back("iCCP: profile cannot be read; left out");
            }
        } catch (const std::bad_alloc&) {
            image.m_iccProfile.clear();  // metadata is the first thing to give up
        }
        return;
    }
}

// libpng holds two rows of the file's own layout, at most 8 bytes a pixel
// (16-bit RGBA), and the codec one delivered row.
uint64_t RowBuffersBytes(png_uint_32 width) {
    return BytesOf(width, 3 * 8);
}

bool ReadImage(CRasterImage& image, png_structp png, png_infop info, FILE* file,
               const LoadOptions& options) {
    PngHeader header{};
    PngSource source{file, &options, 0, 0};
    if (!ReadHeader(png, info, &source, options, &header) ||
        !FitsDecodeLimit(image, options, header.width, header.height)) {
        return false;
    }
    // Kept alpha adds a byte per pixel beside the block.
    const bool pixelAlpha = header.layout == RowLayout::kRgba;
    const uint64_t alphaBytes = pixelAlpha ? BytesOf(header.width, header.height) : 0;
    if (!FitsMemoryLimit(image, options,
                         SumBytes({BlockBytes(header.width, header.height, header.deliveredBits),
                                   alphaBytes, RowBuffersBytes(header.width)})) ||
        image.CreateForFile(header.width, header.height, header.deliveredBits) == nullptr) {
        return false;
    }
    if (pixelAlpha) {
        try {
            image.m_alpha.assign(size_t(alphaBytes), 255);
        } catch (const std::bad_alloc&) {
            image.SetErrorText("out of memory for the alpha of a PNG");
            return false;
        }
    }
    if (options.wantMetadata) {
        KeepIccProfile(png, info, image);
    }
    png_colorp palette = nullptr;
    int entries = 0;
    // Taken before the first row, while it is still the file's PLTE: libpng
    // composites a palette file's tRNS into its own copy when rows start.
    if (png_get_PLTE(png, info, &palette, &entries) != 0 && entries > 0) {
        png_color composed[PNG_MAX_PALETTE_LENGTH];
        const int kept = std::min(entries, PNG_MAX_PALETTE_LENGTH);
        std::copy(palette, palette + kept, composed);
        if (!header.keepsAlpha) {
            ComposePaletteAlpha(png, info, options, composed, kept);
        }
        image.SetPaletteRGB(reinterpret_cast<const uint8_t*>(composed),
                            static_cast<uint32_t>(kept));
    }
    if (header.colorType == PNG_COLOR_TYPE_GRAY && !pixelAlpha) {
        // Full-range levels: a 1-bit file is black and white, 4 bits step by 17.
        const unsigned top = (1u << header.deliveredBits) - 1;
        uint8_t levels[256];
        for (unsigned i = 0; i <= top; ++i) {
            levels[i] = static_cast<uint8_t>(i * 255 / top);
        }
        image.SetPaletteChannels(top + 1, levels, nullptr, nullptr);
    }
    if (header.keepsAlpha && !pixelAlpha) {
        ReadEntryAlpha(png, info, header, image);
    }
    // Create accepted the width, so these bytes fit in a row of 24 bits.
    const size_t bufferBytes = size_t{(header.deliveredBits + 7u) / 8u} * header.width;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferBytes]());
    if (!buffer) {
        image.SetErrorText("out of memory for a PNG row");
        return false;
    }
    return ReadRows(png, header, image, buffer.get(), bufferBytes);
}

// Writes the header, the palette and every row, top row first. The error jump
// crosses library frames only; nothing here has a destructor.
bool WriteImage(png_structp png, png_infop info, FILE* file, const CRasterImage& image,
                int colorType, const png_color* palette, uint8_t* buffer, size_t bufferBytes) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, file, PngWrite, PngFlush);
    const int bitDepth = palette == nullptr ? 8 : image.m_header.biBitCount;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.m_header.biWidth),
                 static_cast<png_uint_32>(image.m_header.biHeight), bitDepth, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) {
        png_set_PLTE(png, info, palette, static_cast<int>(image.m_header.biClrUsed));
        // tRNS ends at the last entry that is not opaque.
        const auto opaque = std::find_if(image.m_alpha.rbegin(), image.m_alpha.rend(),
                                         [](uint8_t alpha) { return alpha != 255; });
        const auto entries = static_cast<int>(image.m_alpha.rend() - opaque);
        if (entries > 0) {
            png_set_tRNS(png, info, image.m_alpha.data(), entries, nullptr);
        }
    }
    if (!image.m_iccProfile.empty() && image.m_iccProfile.size() <= kMaxIccProfileBytes) {
        // A profile libpng finds unfit is left out with a warning, not an error.
        png_set_benign_errors(png, 1);
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, image.m_iccProfile.data(),
                     static_cast<png_uint_32>(image.m_iccProfile.size()));
    }
    png_write_info(png, info);
    const size_t n = std::min(bufferBytes, static_cast<size_t>(image.m_info.rowBytes));
    const auto width = static_cast<png_uint_32>(image.m_header.biWidth);
    for (int32_t y = image.m_header.biHeight - 1; y >= 0; --y) {
        const uint8_t* row = image.m_info.pBits + int64_t{y} * image.m_info.rowBytes;
        if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
            LoadRow(row, image.m_alpha.data() + int64_t{y} * width, buffer, n, width,
                    RowLayout::kRgba);
        } else {
            std::memcpy(buffer, row, n);
            if (colorType == PNG_COLOR_TYPE_RGB) {
                CRasterImage::SwapRedBlue(buffer, static_cast<int32_t>(n));
            }
        }
        png_write_row(png, buffer);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool CRasterImagePNG::LoadFile(const char* path, const LoadOptions& options) {
    FILE* file = std::fopen(UsePath(path), "rb");
    if (file == nullptr) {
        return false;
    }
    return Decode(file, options);
}

bool CRasterImagePNG::Decode(FILE* file, const LoadOptions& options) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, PngError, PngReadWarning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(file);
        SetErrorText(kNoStructures);
        return false;
    }
    const bool decoded = ReadImage(*this, png, info, file, options);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return decoded;
}

bool CRasterImagePNG::CanSave() {
    if (!IsValid()) {
        SetErrorText(kEmptyImage);
        return false;
    }
    const bool rgb = m_info.colorType == COLORTYPE_RGB && m_header.biBitCount == 24;
    const bool indexed = m_info.colorType == COLORTYPE_INDEXED && GetPalette() != nullptr;
    if (!rgb && !indexed) {
        SetErrorText("image record does not describe its block");
        return false;
    }
    if (!AlphaFits()) {
        SetErrorText(kAlphaMismatch);
        return false;
    }
    return true;
}

bool CRasterImagePNG::SaveFile(const char* path) {
    if (!CanSave()) {
        return false;
    }
    FILE* file = std::fopen(UsePath(path), "wb");
    return file != nullptr && Encode(file);
}

bool CRasterImagePNG::Encode(FILE* file) {
    if (!CanSave()) {
        std::fclose(file);
        return false;
    }
    int colorType = HasAlpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    png_color palette[256];
    if (m_info.colorType == COLORTYPE_INDEXED) {
        colorType = PNG_COLOR_TYPE_PALETTE;
        for (uint32_t i = 0; i < m_header.biClrUsed; ++i) {
            GetPaletteColor(static_cast<int32_t>(i), &palette[i].red, &palette[i].green,
                            &palette[i].blue);
        }
    }
    const unsigned bitsPerPixel = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 32 : m_header.biBitCount;
    const size_t bufferBytes =
        size_t{(bitsPerPixel + 7u) / 8u} * static_cast<size_t>(m_header.biWidth);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferBytes]);
    if (!buffer) {
        SetErrorText("out of memory for a PNG row");
        std::fclose(file);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, PngError, PngWarning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        SetErrorText(kNoStructures);
        return false;
    }
    const bool written = WriteImage(png, info, file, *this, colorType,
                                    colorType == PNG_COLOR_TYPE_PALETTE ? palette : nullptr,
                                    buffer.get(), bufferBytes);
    png_destroy_write_struct(&png, &info);
    if (!written) {
        std::fclose(file);  // the library's reason is already in errorText
        return false;
    }
    return CloseSavedStream(*this, file, true);
}
