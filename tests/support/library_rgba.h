// WebP, AVIF and JPEG XL files read back through their own libraries, as
// references independent of the codecs under test: RGBA pixels, rows from
// the top; empty when the file does not decode. Tests that include this link
// the format libraries themselves.
#pragma once

#include <avif/avif.h>
#include <jxl/decode.h>
#include <webp/decode.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/test_support.h"

namespace testing_support {

// The library returns its own buffer of tightly packed rows, four bytes per pixel, which is copied
// out and must be released with WebPFree.
inline std::vector<Rgba> WebpRgba(const std::vector<uint8_t>& file) {
    int width = 0;
    int height = 0;
    uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
    if (rgba == nullptr) {
        return {};
    }
    std::vector<Rgba> pixels(size_t(width) * size_t(height));
    std::memcpy(pixels.data(), rgba, pixels.size() * 4);
    WebPFree(rgba);
    return pixels;
}

// Decodes to the file's YUV planes first and then converts to RGB. The owning pointers destroy the
// decoder and image on every return path.
inline std::vector<Rgba> AvifRgba(const std::vector<uint8_t>& file) {
    std::unique_ptr<avifDecoder, decltype(&avifDecoderDestroy)> decoder(avifDecoderCreate(),
                                                                        avifDecoderDestroy);
    std::unique_ptr<avifImage, decltype(&avifImageDestroy)> image(avifImageCreateEmpty(),
                                                                  avifImageDestroy);
    if (avifDecoderReadMemory(decoder.get(), image.get(), file.data(), file.size()) !=
        AVIF_RESULT_OK) {
        return {};
    }
    std::vector<Rgba> pixels(size_t(image->width) * image->height);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    // The defaults take the image's own depth, so eight bits are forced here to make deeper images
    // fit the four-byte pixels.
    rgb.depth = 8;
    rgb.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    // Rows follow one another without padding, so the conversion fills the vector exactly.
    rgb.rowBytes = image->width * 4;
    return avifImageYUVToRGB(image.get(), &rgb) == AVIF_RESULT_OK ? pixels : std::vector<Rgba>{};
}

// Drives the decoder by its status: it asks for an output buffer, fills it and then reports the
// full image. The first full image ends the loop, so an animation yields its first frame.
inline std::vector<Rgba> JxlRgba(const std::vector<uint8_t>& file) {
    std::unique_ptr<JxlDecoder, decltype(&JxlDecoderDestroy)> decoder(JxlDecoderCreate(nullptr),
                                                                      JxlDecoderDestroy);
    JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(decoder.get(), file.data(), file.size());
    // Tells the decoder that no more input will follow. A truncated file then ends in a status
    // that the last branch turns into an empty result.
    JxlDecoderCloseInput(decoder.get());
    // Four channels of eight bits, with an alignment of 0 so that rows carry no padding.
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<Rgba> pixels;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            size_t size = 0;
            JxlDecoderImageOutBufferSize(decoder.get(), &format, &size);
            // The size is in bytes: a 4 by 2 image needs 32, which makes 8 pixels. The decoder
            // writes straight into this storage, so the vector must not be resized until the image
            // is complete.
            pixels.resize(size / 4);
            JxlDecoderSetImageOutBuffer(decoder.get(), &format, pixels.data(), size);
        } else if (status == JXL_DEC_FULL_IMAGE) {
            return pixels;
        } else {
            return {};
        }
    }
}

}  // namespace testing_support
