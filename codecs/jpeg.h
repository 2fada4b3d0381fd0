// JPEG files through libjpeg (IJG interface 62). Reads greyscale files as
// 8-bit images with a 256-level grey ramp, colour files (YCbCr, RGB) as 24-bit
// blue-green-red images, and CMYK/YCCK files (Adobe's inverted form included)
// converted to 24-bit; two-component and other odd files are refused. Writes a
// three-component baseline JPEG at `jpegQuality` (progressive scans with
// `jpegProgressive`), palette images through their palette colours. A library
// error makes the call fail with the library's message in errorText; warnings
// go to m_warnings and decoding goes on, but a file that ends early stops
// after the last scanlines its data reached, with a warning. The decode stays
// within the LoadOptions limits, the library's coefficient buffers included;
// LoadOptions.pickSize lets the decode shrink by 1/2, 1/4 or 1/8, or keep only
// the pixels of a nearest-pixel stretch.
// Reading also keeps the first EXIF block with its orientation and the ICC
// profile; writing puts m_exif and m_iccProfile, when present, after JFIF.
#pragma once

#include <cstdio>

#include "image/raster_image.h"

class CRasterImageJPG : public CRasterImage {
public:
    ~CRasterImageJPG() override = default;

    // Reading keeps the EXIF block, and stops after it for metadataOnly.
    static constexpr bool kReadsExif = true;

    bool LoadFile(const char* path, const LoadOptions& options = {});
    // Reads from the stream's position and closes it on every path.
    bool Decode(FILE* stream, const LoadOptions& options = {});
    bool SaveFile(const char* path);
    // Writes the file into the stream and closes it on every path.
    bool Encode(FILE* stream);

private:
    // Whether the image can be written; if not, errorText says why.
    bool CanSave();
};
