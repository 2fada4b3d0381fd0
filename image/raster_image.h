// The raster image: one DIB block (40-byte info header, palette, bottom-up
// pixel rows padded to 4 bytes) plus the image's own header and bookkeeping
// record. Depths held are 1, 4, 8 (with 2, 16, 256 palette entries) and 24
// (blue, green, red). Every codec derives from this class and fills the block
// in place; Load and Save pick the codec by format code. A failed Load or
// Save leaves a short reason in errorText; the library warnings of one call
// are in m_warnings. A decoder may also leave the file's orientation, EXIF
// block and ICC profile, which Transfer moves and ShareFrom copies with the
// block, and which an encoder writes when its format holds them. Alpha is
// kept beside the block only when a load asks for it (m_alpha); encoders of
// formats without alpha ignore it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/load_options.h"
#include "platform/dib_records.h"
#include "platform/gdi.h"

using ImageFormat = int32_t;
constexpr ImageFormat FORMAT_BMP = 0;
constexpr ImageFormat FORMAT_GIF = 1;
constexpr ImageFormat FORMAT_JPG = 2;
constexpr ImageFormat FORMAT_PNG = 3;
constexpr ImageFormat FORMAT_ICO = 4;
constexpr ImageFormat FORMAT_TIF = 5;
// Formats read and written through whole-file libraries; 6 to 15 stay unused,
// so the first codes after TIFF are still refused. FORMAT_TIF_DEFLATE reads
// as TIFF and writes a Deflate-compressed TIFF.
constexpr ImageFormat FORMAT_HEIF = 16;
constexpr ImageFormat FORMAT_WEBP = 17;
constexpr ImageFormat FORMAT_AVIF = 18;
constexpr ImageFormat FORMAT_JXL = 19;
constexpr ImageFormat FORMAT_TIF_DEFLATE = 20;
constexpr ImageFormat FORMAT_RAW = 21;  // camera RAW files, through LibRaw

// The reason every codec gives for saving an image that holds no block.
constexpr char kEmptyImage[] = "the image is empty";
// And for an image whose m_alpha is not as long as its pixels or palette.
constexpr char kAlphaMismatch[] = "the alpha does not match the image";

constexpr uint8_t COLORTYPE_INDEXED = 1;
constexpr uint8_t COLORTYPE_RGB = 2;

class CRasterImage;

struct RasterImageInfo {
    int32_t rowBytes;
    uint8_t* pBits;
    CRasterImage* pBlockOwner;
    char filePath[256];
    int32_t formatCode;
    uint8_t colorType;
    char errorText[256];
    int32_t transparentIndex;
    uint8_t jpegQuality;   // 1 to 100; the encoders that take it map it to their own scales
    bool jpegProgressive;  // progressive scans instead of one baseline scan
    bool lossless;         // results keep every pixel exactly, in a format with a lossless mode
    int32_t frameIndex;
    int32_t frameCount;
    int32_t frameDelay;
};

class CRasterImage {
public:
    CRasterImage();
    explicit CRasterImage(HBITMAP bitmap);
    virtual ~CRasterImage();

    CRasterImage(const CRasterImage&) = delete;
    CRasterImage& operator=(const CRasterImage&) = delete;

    // kPixelsUnset leaves the pixel bytes of each row for the caller to write,
    // every one of them (a decoder that fills whole rows skips a pass over
    // the block); header, palette and row padding are zero either way.
    enum class BlockFill { kZeroed, kPixelsUnset };

    void InitFields();
    // Lays out a new block; null (and an empty image) for a side of 0 or
    // less or a block that does not fit in 32 bits.
    uint8_t* Create(int32_t width, int32_t height, uint16_t bitCount,
                    BlockFill fill = BlockFill::kZeroed);
    // Create for a size read from a file; when no block can be made, the
    // reason goes to errorText.
    uint8_t* CreateForFile(int64_t width, int64_t height, uint16_t bitCount,
                           BlockFill fill = BlockFill::kZeroed);

    bool IsValid() const { return m_pDib != nullptr; }
    bool IsInside(int32_t x, int32_t y) const;
    uint32_t GetPaletteBytes() const { return m_header.biClrUsed * 4; }
    uint8_t* GetBits() const;
    RGBQUAD* GetPalette() const;
    uint32_t GetBlockSize() const;
    bool GetPaletteColor(int32_t index, uint8_t* red, uint8_t* green, uint8_t* blue) const;

    void SetPaletteChannels(uint32_t count, const uint8_t* red, const uint8_t* green,
                            const uint8_t* blue);
    void SetPaletteRGB(const uint8_t* rgb, uint32_t count);
    void SetPaletteQuads(const RGBQUAD* quads, int32_t count);
    void SetGreyPalette();
    static void SwapRedBlue(uint8_t* data, int32_t length);

    void Transfer(CRasterImage* from);
    CRasterImage* ShareFrom(CRasterImage* from);

    // Load hands the options to the codec for this call only. A format its
    // row reads only, or writes only, refuses the other calls with
    // "HEIF files are not written" or "... not read".
    bool Load(const char* path, ImageFormat format, const LoadOptions& options = {});
    bool Save(const char* path, ImageFormat format);
    // Writes the file into the stream and closes it on every path; formats
    // whose codec writes only by name (ICO, TIFF) fail without a reason.
    bool Encode(FILE* stream, ImageFormat format);
    bool Draw(HDC hdc, int32_t x, int32_t y, int32_t cx, int32_t cy);

    // Forgets the orientation, EXIF block and ICC profile.
    void ClearMetadata();
    // Gives back the block and leaves the image empty, keeping its metadata
    // for a result made from it.
    void ReleasePixels();

    // Adds the warning for a file that ended after rowsRead of rows rows,
    // which keep what they held.
    void WarnCutShort(int64_t rowsRead, int64_t rows);

    // Copies text into errorText, cut to its 255 characters.
    void SetErrorText(const char* text);
    // errorText from the C library's message for an errno value.
    void SetErrorFromErrno(int error);

    uint8_t* m_pDib;
    BITMAPINFOHEADER m_header;
    RasterImageInfo m_info;
    // Warnings about the file of the last Load or Save, filled by the codec
    // during that call; Load and Save clear it first.
    std::vector<std::string> m_warnings;
    // A failed Load refused a layout that LoadOptions::allFormats reads (LZW
    // or tiled TIFF, deep samples, RLE or bit-field BMP); Load clears it first.
    bool m_refusedWithoutAllFormats = false;
    // How the block must still be turned to show the picture upright: 1 to
    // 8 as in EXIF and TIFF (1: as stored).
    uint16_t m_orientation = 1;
    // The payload of the source's EXIF APP1 segment ("Exif\0\0" first).
    std::vector<uint8_t> m_exif;
    // The source's ICC profile, as the profile's own bytes.
    std::vector<uint8_t> m_iccProfile;
    // Opacity, 0 transparent to 255 opaque, beside the colours it belongs
    // to: for a 24-bit image one byte per pixel, rows in block order (bottom
    // row first) and biWidth bytes apart; for a palette image one byte per
    // palette entry (biClrUsed). Empty when the image is opaque. Create
    // empties it, since a new block leaves it describing nothing.
    std::vector<uint8_t> m_alpha;
    bool HasAlpha() const { return !m_alpha.empty(); }
    // Whether m_alpha is empty or as long as the image's depth asks.
    bool AlphaFits() const;

protected:
    // The file a codec entry point opens: a given path always (recorded in
    // filePath when it fits), the recorded filePath only when path is null.
    const char* UsePath(const char* path);

private:
    void FreeBlock();
};
