// What a caller asks of one Load, passed to the codec that does it: the
// decode limits, the size the picture is wanted at, whether orientation and
// metadata are read, the background for transparent pixels or their alpha
// kept instead, whether the older formats are read, and how many threads
// the decoder may spread one picture over. A value made with no changes
// asks for the full size, every piece of metadata and the codecs' own
// colours, under the default limits, one part of the picture at a time.
#pragma once

#include <cstdint>
#include <functional>

// 256 megapixels (a megapixel is 1,048,576 pixels): a 16384 x 16384 picture.
constexpr uint64_t kDefaultDecodeLimit = uint64_t{256} << 20;
// Bytes one decode may hold: the decoded picture with the codec's and the
// library's own buffers. 1 GiB.
constexpr uint64_t kDefaultMemoryLimit = uint64_t{1} << 30;

// What the caller will do with a picture of the full size a header claims.
struct DecodeSize {
    // A decoder that can shrink while decoding (JPEG, by 1/2, 1/4 or 1/8)
    // delivers no side below these; 0 asks for the full size.
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    // A decoder that can keep just the pixels a nearest-pixel stretch
    // (StretchSource) takes (JPEG) delivers that stretch to this size when
    // it is no larger on either side; 0 asks for no stretch.
    int32_t pickWidth = 0;
    int32_t pickHeight = 0;
};

struct LoadOptions {
    uint64_t maxPixels = kDefaultDecodeLimit;  // 0: none
    uint64_t maxMemory = kDefaultMemoryLimit;  // bytes; 0: none
    // Asked with the full size and the file's orientation by a decoder that
    // can shrink or pick; empty asks for neither.
    std::function<DecodeSize(int32_t width, int32_t height, uint16_t orientation)> pickSize;
    // The orientation read into m_orientation; 1 when not asked.
    bool wantOrientation = true;
    // EXIF block and ICC profile read into m_exif and m_iccProfile.
    bool wantMetadata = true;
    // Only the orientation and the metadata, no pixels: a reader that keeps
    // an EXIF block (its codec's kReadsExif) stops once it has read them,
    // and Load leaves the picture empty and succeeds; for any other format
    // it reads nothing.
    bool metadataOnly = false;
    // Transparent pixels (PNG, GIF) composite onto this 0x00BBGGRR colour
    // instead of the codec's own.
    bool hasBackground = false;
    uint32_t background = 0;
    // A file with alpha keeps it in m_alpha instead of compositing it: 24-bit
    // pixels with a byte each, or a palette file's per entry (a PNG's tRNS,
    // a GIF's transparent index). The readers of PNG, GIF, WebP, HEIF,
    // AVIF, JPEG XL and TIFF (the pages libtiff converts to RGBA) keep it.
    bool keepAlpha = false;
    // The formats beyond the everyday ones: LZW and deep-sample TIFF, RLE and
    // bit-field BMP. Off, those files are refused as they always were.
    bool allFormats = false;
    // CMYK pixels with a CMYK profile (JPEG, TIFF) go through it to sRGB, and the
    // profile is dropped; otherwise they are turned into RGB by formula.
    bool cmykToSrgb = false;
    // Parts of one picture (HEIF's grid tiles) a decoder may decode at once,
    // each on a thread; the pixels are the same for any number. 1 decodes
    // one part at a time.
    int32_t decodeThreads = 1;
};

// The 0x00BBGGRR colour a decoder composites alpha over: the caller's, else
// a fixed blue (red 31, green 127, blue 255).
inline uint32_t AlphaBackground(const LoadOptions& options) {
    return options.hasBackground ? options.background : 31u | (127u << 8) | (255u << 16);
}
