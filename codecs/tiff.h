// TIFF files through libtiff, which opens them by name (no Decode entry).
// Reads page frameIndex (frameCount gets the page count, bounded at 65536
// pages and ended at the first directory seen twice). Bilevel, 8-bit grey and
// 4/8-bit palette strips are copied into 1/4/8-bit images; everything else
// goes through libtiff's RGBA conversion into 24 bits. Without
// options.allFormats LZW is refused with its message before any pixel is
// read; with it LZW is read, tiled pages of the strip kinds take the RGBA
// conversion, and grey or RGB pages of integer samples of up to 32 bits or 16-,
// 32- or 64-bit floating-point samples (0.0 to 1.0) are scaled to 8 bits here.
// Refusals name what is not read (compression, sample depth and format, tiles);
// damage libtiff reports is "Corrupted TIFF file!" followed by libtiff's text.
// libtiff's warnings go to m_warnings. The page's ICC profile is kept, its
// EXIF tags as an EXIF block (tiff_exif.h), and m_orientation is the turn its
// Orientation tag still asks of the block (the RGBA conversion applies part
// of it); for metadataOnly, which reads no pixels, the tag's own turn. Writes one page: CCITT Group
// 4 for 1 bit, none for 4 bits, PackBits for 8 and 24 bits, big-endian, one row per strip, palette
// images with a colour map.
#pragma once

#include "image/raster_image.h"

class CRasterImageTIF : public CRasterImage {
public:
    ~CRasterImageTIF() override = default;

    // Reading keeps the EXIF block, and stops after it for metadataOnly.
    static constexpr bool kReadsExif = true;

    bool LoadFile(const char* path, const LoadOptions& options = {});
    // False when the file cannot be created (no text) or a write or the close
    // fails (errorText gives the reason).
    bool SaveFile(const char* path);
};
