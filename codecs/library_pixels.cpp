/*
 * Moves whole pictures and their EXIF between files held in memory and the image's bottom-up
 * 24-bit block. A read takes in the stream first, then checks the limits with the file's bytes
 * counted, and after that lays out the block and fills it row by row, with alpha either blended
 * away or kept in m_alpha. A write goes the other way, through ReadRgbPicture and ExifTiffPart.
 * Failures return false with the reason set on the image, except in the EXIF functions, which just
 * leave the block empty.
 */
#include "codecs/library_pixels.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "image/decode_limit.h"
#include "image/metadata.h"
#include "image/pixel_rows.h"

namespace {

constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

// Adding 127 before the division rounds to nearest. Colour 200 over 100 at alpha 128 gives (25600
// + 12700 + 127) / 255 = 150; alpha 255 returns the colour unchanged and alpha 0 the background.
uint8_t Blend(uint8_t colour, uint8_t over, uint8_t alpha) {
    return static_cast<uint8_t>((colour * alpha + over * (255 - alpha) + 127) / 255);
}

}  // namespace

bool ReadWholeStream(CRasterImage& image, FILE* stream, std::vector<uint8_t>* bytes) {
    constexpr size_t kChunk = size_t{1} << 16;
    bytes->clear();
    bool read = true;
    try {
        // One allocation for a regular file, rather than doubling up to it.
        struct stat info {};
        if (::fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            uint64_t(info.st_size) < kMaxLibraryFileBytes) {
            // The extra chunk is there because each pass grows the buffer by a full chunk before
            // reading. A file of 65536 bytes needs a second pass, which resizes to 131072 and
            // reads nothing.
            bytes->reserve(size_t(info.st_size) + kChunk);
        }
        for (;;) {
            const size_t used = bytes->size();
            // Tested before each chunk, so a pipe or a file that grows while it is read is bounded
            // too, whatever fstat reported.
            if (used >= kMaxLibraryFileBytes) {
                image.SetErrorText("the file is larger than 1 GiB");
                read = false;
                break;
            }
            bytes->resize(used + kChunk);
            const size_t got = std::fread(bytes->data() + used, 1, kChunk, stream);
            // Drops the part of the chunk that fread did not fill, so the size is the count of
            // bytes read.
            bytes->resize(used + got);
            // A short count means end of file or an error, and only ferror tells them apart.
            if (got < kChunk) {
                if (std::ferror(stream)) {
                    image.SetErrorFromErrno(errno);
                    read = false;
                }
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        image.SetErrorText("not enough memory to read the file");
        read = false;
    }
    // Reached on failure too, since running out of memory is caught above. After a false return
    // the buffer may hold part of the file.
    std::fclose(stream);
    return read;
}

uint64_t KeptAlphaBytes(bool keepAlpha, uint64_t width, uint64_t height) {
    return keepAlpha ? BytesOf(width, height) : 0;
}

bool FitsLibraryDecode(CRasterImage& image, const LoadOptions& options, uint64_t width,
                       uint64_t height, size_t fileBytes, uint64_t libraryBytesPerPixel,
                       bool keepAlpha) {
    // The pixel limit comes first, so a picture over both limits is refused with that reason.
    if (!FitsDecodeLimit(image, options, width, height)) {
        return false;
    }
    return FitsMemoryLimit(
        image, options,
        SumBytes({fileBytes, BytesOf(BytesOf(width, height), libraryBytesPerPixel),
                  BlockBytes(width, height, 24), KeptAlphaBytes(keepAlpha, width, height)}));
}

void SplitRgbaRow(const uint8_t* rgba, int32_t width, uint8_t* bgr, uint8_t* alpha) {
    for (int32_t x = 0; x < width; ++x, rgba += 4, bgr += 3) {
        bgr[0] = rgba[2];
        bgr[1] = rgba[1];
        bgr[2] = rgba[0];
        alpha[x] = rgba[3];
    }
}

bool MakePixelAlpha(CRasterImage& image) {
    try {
        // Both sides come from a block that fits 32 bits.
        image.m_alpha.assign(size_t(image.m_header.biWidth) * size_t(image.m_header.biHeight), 255);
    } catch (const std::bad_alloc&) {
        image.SetErrorText("not enough memory for the alpha of the image");
        return false;
    }
    return true;
}

void CompositeRgbaRow(const uint8_t* rgba, int32_t width, uint32_t background, uint8_t* bgr) {
    // The casts keep the low byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
    const auto overRed = static_cast<uint8_t>(background);
    const auto overGreen = static_cast<uint8_t>(background >> 8);
    const auto overBlue = static_cast<uint8_t>(background >> 16);
    for (int32_t x = 0; x < width; ++x, rgba += 4, bgr += 3) {
        bgr[0] = Blend(rgba[2], overBlue, rgba[3]);
        bgr[1] = Blend(rgba[1], overGreen, rgba[3]);
        bgr[2] = Blend(rgba[0], overRed, rgba[3]);
    }
}

bool StoreRgbaRows(CRasterImage& image, const LoadOptions& options, const uint8_t* rgba,
                   size_t stride, int32_t width, int32_t height, bool keepAlpha) {
    if (image.CreateForFile(width, height, 24, CRasterImage::BlockFill::kPixelsUnset) == nullptr) {
        return false;
    }
    if (keepAlpha && !MakePixelAlpha(image)) {
        // The block's pixels have not been written yet, so it is not left behind in a failed
        // image.
        image.ReleasePixels();
        return false;
    }
    const uint32_t background = AlphaBackground(options);
    for (int32_t fromTop = 0; fromTop < height; ++fromTop) {
        // The block's last row is the top of the picture: with height 3, source row 0 goes to
        // block row 2. m_alpha uses the same row order, but its rows are exactly width bytes with
        // no padding.
        const int32_t blockRow = height - 1 - fromTop;
        uint8_t* bgr = image.m_info.pBits + int64_t{blockRow} * image.m_info.rowBytes;
        if (keepAlpha) {
            SplitRgbaRow(rgba + size_t(fromTop) * stride, width, bgr,
                         image.m_alpha.data() + size_t(blockRow) * size_t(width));
        } else {
            CompositeRgbaRow(rgba + size_t(fromTop) * stride, width, background, bgr);
        }
    }
    return true;
}

bool ReadRgbPicture(CRasterImage& image, std::vector<uint8_t>* rgb, bool withAlpha) {
    if (!image.IsValid()) {
        image.SetErrorText(kEmptyImage);
        return false;
    }
    if (!image.AlphaFits()) {
        image.SetErrorText(kAlphaMismatch);
        return false;
    }
    // width * 4 is at most 4/3 of the block's row stride, and the block fits
    // 32 bits.
    const size_t width = size_t(image.m_header.biWidth);
    const size_t channels = withAlpha ? 4 : 3;
    std::vector<uint8_t> rowRgb;
    std::vector<uint8_t> rowAlpha;
    try {
        rgb->resize(width * channels * size_t(image.m_header.biHeight));
        // ReadRgbRow delivers packed triples, so colour and alpha are read into scratch rows and
        // interleaved below. Without alpha, rows go straight into the output.
        if (withAlpha) {
            rowRgb.resize(width * 3);
            rowAlpha.resize(width);
        }
    } catch (const std::bad_alloc&) {
        image.SetErrorText("not enough memory to encode the image");
        return false;
    }
    for (int32_t fromTop = 0; fromTop < image.m_header.biHeight; ++fromTop) {
        uint8_t* out = rgb->data() + size_t(fromTop) * width * channels;
        if (!withAlpha) {
            ReadRgbRow(image, fromTop, out);
            continue;
        }
        ReadRgbRow(image, fromTop, rowRgb.data());
        ReadAlphaRow(image, fromTop, rowAlpha.data());
        for (size_t x = 0; x < width; ++x, out += 4) {
            std::memcpy(out, &rowRgb[x * 3], 3);
            out[3] = rowAlpha[x];
        }
    }
    return true;
}

// A block without the prefix counts as no EXIF, so the six bytes skipped here are known to be the
// prefix.
std::vector<uint8_t> ExifTiffPart(const CRasterImage& image) {
    if (!IsExifBlock(image.m_exif.data(), image.m_exif.size())) {
        return {};
    }
    return std::vector<uint8_t>(image.m_exif.begin() + sizeof kExifPrefix, image.m_exif.end());
}

namespace {

// "II*\0" or "MM\0*": the start of the TIFF structure an EXIF block holds.
bool StartsTiffHeader(const uint8_t* data, size_t size) {
    // The size test comes first, so a short or empty block is refused before its bytes are read.
    return size >= 8 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                         (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42));
}

// m_exif from a payload with or without the prefix; nothing when the block
// would not fit in one APP1 segment.
void StoreExif(CRasterImage& image, const uint8_t* data, size_t size) {
    image.m_exif.clear();
    const bool prefixed = IsExifBlock(data, size);
    // The limit applies to the block as stored, so a payload without the prefix is charged six
    // bytes more. The old block is already cleared, so a refused payload leaves none.
    if (size == 0 || (prefixed ? size : size + sizeof kExifPrefix) > kMaxExifBytes) {
        return;
    }
    if (!prefixed) {
        image.m_exif.assign(kExifPrefix, kExifPrefix + sizeof kExifPrefix);
    }
    image.m_exif.insert(image.m_exif.end(), data, data + size);
}

}  // namespace

void KeepExifPayload(CRasterImage& image, const uint8_t* data, size_t size) {
    StoreExif(image, data, size);
    // Read from the stored block, not the payload, so it must follow StoreExif; a refused payload
    // is looked up as an empty block.
    image.m_orientation = ExifOrientation(image.m_exif.data(), image.m_exif.size());
}

void KeepExifItem(CRasterImage& image, const uint8_t* data, size_t size) {
    image.m_exif.clear();
    // Fewer than 4 bytes cannot hold the offset, and the subtractions of 4 below would wrap.
    if (size < 4 || size > kMaxExifItemBytes) {
        return;
    }
    const uint32_t offset =
        (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
    // Compared with what follows the offset field, so no addition can overflow. An offset equal to
    // that length passes with an empty block, which StartsTiffHeader then refuses.
    if (offset > size - 4) {
        return;
    }
    const uint8_t* block = data + 4 + offset;
    const size_t blockSize = size - 4 - offset;
    const bool prefixed = IsExifBlock(block, blockSize);
    // Both spellings end up the same. With "Exif\0\0" after the offset field, offset 0 lands on
    // the prefix and offset 6 on the TIFF header, and StoreExif puts the prefix back in the second
    // case.
    if (StartsTiffHeader(prefixed ? block + sizeof kExifPrefix : block,
                         prefixed ? blockSize - sizeof kExifPrefix : blockSize)) {
        StoreExif(image, block, blockSize);
    }
}
