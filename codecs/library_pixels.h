// What the codecs that decode and encode through whole-file libraries (HEIF,
// AVIF, WebP, JPEG XL, Deflate TIFF) share: the file read into memory, RGBA
// rows composited into a 24-bit block as PNG composites alpha, rows handed
// to an encoder top-down in red-green-blue order, and the EXIF block in the
// spellings these formats use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/load_options.h"
#include "image/metadata.h"
#include "image/raster_image.h"

// Files above this size are refused before they are read.
constexpr size_t kMaxLibraryFileBytes = size_t{1} << 30;

// Reads the stream to its end and closes it on every path. False with the
// reason in errorText (a read error, or a file above kMaxLibraryFileBytes).
bool ReadWholeStream(CRasterImage& image, FILE* stream, std::vector<uint8_t>* bytes);

// The bytes per pixel of a library's 8-bit red-green-blue-alpha picture.
constexpr uint64_t kRgbaPixelBytes = 4;

// Whether a decode keeps the file's alpha in m_alpha: the options ask for
// it and the file has alpha at all.
inline bool KeepsFileAlpha(const LoadOptions& options, bool fileHasAlpha) {
    return options.keepAlpha && fileHasAlpha;
}

// The bytes kept alpha adds beside a 24-bit block: one a pixel.
uint64_t KeptAlphaBytes(bool keepAlpha, uint64_t width, uint64_t height);

// True when a library decode of width x height fits the options' limits:
// the pixels, and the bytes of the file held in memory, the library's
// pictures (`libraryBytesPerPixel` in all), the 24-bit block and any kept
// alpha. Otherwise false with the limit's reason in errorText.
bool FitsLibraryDecode(CRasterImage& image, const LoadOptions& options, uint64_t width,
                       uint64_t height, size_t fileBytes, uint64_t libraryBytesPerPixel,
                       bool keepAlpha);

// Lays out a 24-bit block of width x height and fills it from top-down rows
// of 4 bytes per pixel (red, green, blue, alpha; `stride` bytes apart),
// compositing alpha over the options' background, or the fixed one PNG uses;
// with `keepAlpha` the colours go in as they are and the alpha into m_alpha.
// The caller has checked FitsLibraryDecode. False with errorText.
bool StoreRgbaRows(CRasterImage& image, const LoadOptions& options, const uint8_t* rgba,
                   size_t stride, int32_t width, int32_t height, bool keepAlpha);

// One row of `width` red, green, blue, alpha pixels into blue, green, red
// bytes and their alpha, uncomposited.
void SplitRgbaRow(const uint8_t* rgba, int32_t width, uint8_t* bgr, uint8_t* alpha);

// m_alpha laid out for the image's 24-bit block, every pixel opaque; false
// with errorText when it cannot be had.
bool MakePixelAlpha(CRasterImage& image);

// One row of `width` red, green, blue, alpha pixels composited over the
// 0x00BBGGRR background into blue, green, red bytes.
void CompositeRgbaRow(const uint8_t* rgba, int32_t width, uint32_t background, uint8_t* bgr);

// The whole picture as top-down red-green-blue rows of width * 3 bytes, or
// with `withAlpha` red-green-blue-alpha rows of width * 4 bytes; false (and
// errorText) when the image is empty, its alpha does not fit it or the buffer
// cannot be had.
bool ReadRgbPicture(CRasterImage& image, std::vector<uint8_t>* rgb, bool withAlpha = false);

// The image's EXIF block without its "Exif\0\0" prefix (the TIFF structure
// alone, as WebP, AVIF and JPEG XL store it); empty when there is none.
std::vector<uint8_t> ExifTiffPart(const CRasterImage& image);

// Sets m_exif from a container's EXIF payload, with or without the prefix,
// and m_orientation from it.
void KeepExifPayload(CRasterImage& image, const uint8_t* data, size_t size);

// The largest Exif item (HEIF, AVIF) or Exif box (JPEG XL) read: an EXIF
// block of one APP1 segment behind the item's 4-byte offset and, as some
// writers put it there, "Exif\0\0".
constexpr size_t kMaxExifItemBytes = 4 + 6 + kMaxExifBytes;

// Sets m_exif from an Exif item of a HEIF file or the payload of a JPEG XL
// Exif box: a 4-byte big-endian offset, then past it, at that offset, the
// TIFF header (or "Exif\0\0" and the header). Nothing is kept when the
// offset lies outside the item, no TIFF header stands there or the block
// would not fit in one APP1 segment. m_orientation is left alone: these
// formats state the orientation in their own header or container.
void KeepExifItem(CRasterImage& image, const uint8_t* data, size_t size);
