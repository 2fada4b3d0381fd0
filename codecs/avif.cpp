/*
 * Reads AVIF by handing the whole stream to the shared HEIF decoder, and writes it through
 * libavif. Saving takes the held pixels as packed RGB or RGBA, converts them to a YUV picture,
 * attaches the ICC profile and Exif, and only then runs the encoder. The encoded bytes are
 * gathered in memory and reach the file in a single write at the end.
 */
#include "codecs/avif.h"

#include <memory>
#include <string>
#include <vector>

#include <avif/avif.h>

#include "codecs/heif.h"
#include "codecs/library_pixels.h"
#include "image/save_stream.h"

namespace {

// These deleters let unique_ptr release libavif's objects on each early return of Encode.
struct ImageDestroy {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct EncoderDestroy {
    void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};
// Frees the buffer the struct points to, not the struct, which may therefore live on the stack.
struct RwDataFree {
    void operator()(avifRWData* data) const { avifRWDataFree(data); }
};

}  // namespace

// Higher quality gives a lower quantizer. The 50 rounds to nearest: quality 75 gives (25 * 63 +
// 50) / 100 = 16, where plain division would give 15.
int AvifQuantizer(int quality) {
    return ((100 - quality) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

bool CRasterImageAVIF::LoadFile(const char* path, const LoadOptions& options) {
    FILE* file = std::fopen(UsePath(path), "rb");
    return file != nullptr && Decode(file, options);
}

bool CRasterImageAVIF::Decode(FILE* file, const LoadOptions& options) {
    std::vector<uint8_t> bytes;
    // libheif's AV1 decoder keeps its own picture until libheif's planes
    // are copied from it, counted at the canvas with libheif's RGBA picture.
    return ReadWholeStream(*this, file, &bytes) &&
           DecodeHeifBytes(*this, options, bytes, "AVIF", {1, kRgbaPixelBytes, 0, 0, 0, 0});
}

bool CRasterImageAVIF::SaveFile(const char* path) {
    if (!IsValid()) {
        SetErrorText(kEmptyImage);
        return false;
    }
    FILE* file = std::fopen(UsePath(path), "wb");
    return file != nullptr && Encode(file);
}

bool CRasterImageAVIF::Encode(FILE* file) {
    std::vector<uint8_t> rgb;
    if (!ReadRgbPicture(*this, &rgb, HasAlpha())) {
        std::fclose(file);
        return false;
    }
    // Ends a failed save once the pixels are read: records the reason, closes the stream and
    // returns false.
    auto fail = [&](const std::string& reason) {
        SetErrorText(reason.c_str());
        std::fclose(file);
        return false;
    };
    std::unique_ptr<avifImage, ImageDestroy> picture(avifImageCreate(
        uint32_t(m_header.biWidth), uint32_t(m_header.biHeight), 8, AVIF_PIXEL_FORMAT_YUV420));
    if (!picture) {
        return fail("not enough memory to encode the image");
    }
    avifRGBImage source;
    // Takes the size from the picture, so it must run before the fields below are set.
    avifRGBImageSetDefaults(&source, picture.get());
    // With alpha the conversion adds an alpha plane, which the encoder
    // writes without loss.
    const uint32_t channels = HasAlpha() ? 4 : 3;
    source.format = HasAlpha() ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    source.depth = 8;
    // Borrowed, not copied: rgb must stay alive and unresized until the conversion is done.
    source.pixels = rgb.data();
    source.rowBytes = uint32_t(m_header.biWidth) * channels;  // fits: 4/3 of the DIB row stride
    avifResult result = avifImageRGBToYUV(picture.get(), &source);
    if (result != AVIF_RESULT_OK) {
        return fail(std::string("the AVIF encoder failed: ") + avifResultToString(result));
    }
    if (!m_iccProfile.empty()) {
        avifImageSetProfileICC(picture.get(), m_iccProfile.data(), m_iccProfile.size());
    }
    const std::vector<uint8_t> exif = ExifTiffPart(*this);
    if (!exif.empty()) {
        avifImageSetMetadataExif(picture.get(), exif.data(), exif.size());
    }
    std::unique_ptr<avifEncoder, EncoderDestroy> encoder(avifEncoderCreate());
    if (!encoder) {
        return fail("not enough memory to encode the image");
    }
    encoder->speed = kAvifEncoderSpeed;
    encoder->maxThreads = 1;  // the run's workers already use every core
    // Equal limits leave the encoder no range to choose from, so colour gets exactly this
    // quantizer.
    encoder->minQuantizer = encoder->maxQuantizer = AvifQuantizer(m_info.jpegQuality);
    avifRWData output = AVIF_DATA_EMPTY;
    // Set up before the encoder runs, so a buffer left by a failed write is freed too.
    std::unique_ptr<avifRWData, RwDataFree> outputGuard(&output);
    result = avifEncoderWrite(encoder.get(), picture.get(), &output);
    if (result != AVIF_RESULT_OK) {
        return fail(std::string("the AVIF encoder failed: ") + avifResultToString(result));
    }
    // An element size of 1 makes fwrite return bytes, so a partial write shows as a smaller count.
    const bool written = std::fwrite(output.data, 1, output.size, file) == output.size;
    return CloseSavedStream(*this, file, written);
}
