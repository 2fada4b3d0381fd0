/*
 * Fills an 8-bit image from a 24-bit one in two attempts over the same result block.
 * ReduceToPalette creates the block and first tries an exact mapping, which gives up at the 257th
 * colour; only then does Quantise run, overwriting each index the first attempt wrote. Both end by
 * storing a full palette of 256 entries, with unused ones left black. The source's alpha and
 * metadata are not carried over.
 */
#include "image/palette_reduce.h"

#include <libimagequant.h>

#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kMaxColours = 256;

// Packs the three bytes into the low 24 bits, so different colours cannot share a key: bytes 1, 2,
// 3 give 1 + 512 + 196608 = 197121.
uint32_t PixelKey(const uint8_t* bgr) {
    return uint32_t{bgr[0]} | (uint32_t{bgr[1]} << 8) | (uint32_t{bgr[2]} << 16);
}

// Maps every pixel to its own colour; false when there are more than 256.
bool MapExactly(const CRasterImage& source, CRasterImage& result) {
    const int32_t width = source.m_header.biWidth;
    const int32_t height = source.m_header.biHeight;
    std::unordered_map<uint32_t, uint8_t> index;
    RGBQUAD palette[kMaxColours] = {};
    // Top row first, so that the palette follows the picture's reading order.
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* in = source.m_info.pBits + int64_t{y} * source.m_info.rowBytes;
        uint8_t* out = result.m_info.pBits + int64_t{y} * result.m_info.rowBytes;
        for (int32_t x = 0; x < width; ++x, in += 3) {
            // The size is taken before the insertion, so the first colour gets index 0 and the
            // 256th gets 255. A 257th would wrap to 0, but the size check returns before that
            // index is used.
            const auto [entry, added] = index.try_emplace(PixelKey(in), uint8_t(index.size()));
            if (added) {
                if (index.size() > kMaxColours) {
                    return false;
                }
                palette[entry->second] = RGBQUAD{in[0], in[1], in[2], 0};
            }
            out[x] = entry->second;
        }
    }
    result.SetPaletteQuads(palette, int32_t(kMaxColours));
    return true;
}

// One deleter serves the three library handles; the pointer type picks the matching destroy call.
struct LiqFree {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
    void operator()(liq_image* image) const { liq_image_destroy(image); }
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};

// Expects result to be an 8-bit image of the source's size already, since the library writes its
// indices straight into that block.
bool Quantise(const CRasterImage& source, CRasterImage& result) {
    const int32_t width = source.m_header.biWidth;
    const int32_t height = source.m_header.biHeight;
    // The quantiser reads red, green, blue, alpha rows, top row first.
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    std::vector<void*> inRows(static_cast<size_t>(height));
    std::vector<unsigned char*> outRows(static_cast<size_t>(height));
    for (int32_t r = 0; r < height; ++r) {
        // Flips the row order for input and output alike: with 3 rows, r = 0 is block row 2.
        const int32_t y = height - 1 - r;
        const uint8_t* in = source.m_info.pBits + int64_t{y} * source.m_info.rowBytes;
        uint8_t* row = rgba.data() + size_t(r) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x, in += 3) {
            row[4 * x] = in[2];
            row[4 * x + 1] = in[1];
            row[4 * x + 2] = in[0];
            row[4 * x + 3] = 255;
        }
        inRows[size_t(r)] = row;
        outRows[size_t(r)] = result.m_info.pBits + int64_t{y} * result.m_info.rowBytes;
    }
    const std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), int(kMaxColours)) != LIQ_OK) {
        return false;
    }
    // The library image refers to these rows without copying them, so rgba and inRows must outlive
    // it; being declared earlier, they are destroyed later.
    const std::unique_ptr<liq_image, LiqFree> image(
        liq_image_create_rgba_rows(attr.get(), inRows.data(), width, height, 0));
    liq_result* quantised = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &quantised) != LIQ_OK) {
        return false;
    }
    const std::unique_ptr<liq_result, LiqFree> owned(quantised);
    if (liq_set_dithering_level(quantised, 1.0f) != LIQ_OK ||
        liq_write_remapped_image_rows(quantised, image.get(), outRows.data()) != LIQ_OK) {
        return false;
    }
    // Read after remapping, because the library may still adjust the palette while it remaps. The
    // pointer belongs to the result handle, so the entries are copied out before that is
    // destroyed.
    const liq_palette* colours = liq_get_palette(quantised);
    RGBQUAD palette[kMaxColours] = {};
    for (unsigned i = 0; i < colours->count && i < kMaxColours; ++i) {
        const liq_color& c = colours->entries[i];
        palette[i] = RGBQUAD{c.b, c.g, c.r, 0};
    }
    result.SetPaletteQuads(palette, int32_t(kMaxColours));
    return true;
}

}  // namespace

bool ReduceToPalette(const CRasterImage& source, CRasterImage* result) {
    if (!source.IsValid() || source.m_header.biBitCount != 24) {
        result->SetErrorText("only a 24-bit image is reduced to a palette");
        return false;
    }
    if (result->Create(source.m_header.biWidth, source.m_header.biHeight, 8) == nullptr) {
        result->SetErrorText("out of memory for the palette image");
        return false;
    }
    if (MapExactly(source, *result)) {
        return true;
    }
    bool quantised = false;
    try {
        quantised = Quantise(source, *result);
    } catch (const std::bad_alloc&) {
        quantised = false;
    }
    // The block made above stays in result on this path, so callers must go by the return value
    // and not by IsValid.
    if (!quantised) {
        result->SetErrorText("the colours could not be reduced to 256");
    }
    return quantised;
}
