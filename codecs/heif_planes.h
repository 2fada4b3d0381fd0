// A picture libheif decoded in its own layout (YCbCr 4:2:0, 4:2:2 or 4:4:4,
// planar RGB or grey; 8 to 16 bits; with or without alpha) stored into the
// 24-bit block without the full-size RGBA copy libheif's own conversion
// makes. Colours convert as that conversion does (nearest chroma, its
// matrices and range scaling, deep samples cut to 8 bits), alpha composites
// as PNG composites it or, when kept, goes to m_alpha, and the block is the
// full picture, the nearest-pixel stretch a caller picks (StretchSource), or
// the picture averaged down to the smallest size a caller's smooth filter
// wants (never with alpha kept).
#pragma once

#include <libheif/heif.h>

#include "image/load_options.h"
#include "image/raster_image.h"

enum class PlanesStored {
    kStored,
    kOtherLayout,  // nothing stored: ask libheif for RGBA instead
    kFailed,       // errorText says why
};

// `picture` is width x height, the size the caller checked against the
// limits; with `keepAlpha` wanted asks for no averaging.
PlanesStored StoreHeifPlanes(CRasterImage& image, const LoadOptions& options,
                             const heif_image* picture, int32_t width, int32_t height,
                             const DecodeSize& wanted, bool keepAlpha);
