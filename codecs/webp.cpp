/*
 * Turns WebP bytes into the image's pixels and back through libwebp. Reading holds the whole file
 * in memory, parses its container, keeps metadata if wanted, checks the limits, and then takes one
 * of three decoding routes. The route also sets the memory estimate, so the two must change
 * together. Writing runs the other way: packed rows go to the encoder, its output gathers in
 * memory, metadata chunks are wrapped around it if there are some, and the result goes to the
 * stream in one write.
 */
#include "codecs/webp.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "codecs/library_pixels.h"
#include "image/decode_limit.h"
#include "image/metadata.h"
#include "image/save_stream.h"

namespace {

// These deleters give libwebp's objects back on early returns too. The demuxer, animation decoder
// and mux are heap objects that the library deletes whole.
struct DemuxDelete {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDecoderDelete {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct MuxDelete {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
// This deleter and the three after it guard structs that live on the stack: they free the memory
// the struct points to, not the struct itself, so the struct must be declared before its guard.
struct PictureFree {
    void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};
struct WriterClear {
    void operator()(WebPMemoryWriter* writer) const { WebPMemoryWriterClear(writer); }
};
struct DecBufferFree {
    void operator()(WebPDecBuffer* buffer) const { WebPFreeDecBuffer(buffer); }
};
struct DataClear {
    void operator()(WebPData* data) const { WebPDataClear(data); }
};

void KeepChunks(CRasterImage& image, const WebPDemuxer* demux) {
    WebPChunkIterator chunk{};
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        // A larger profile is skipped without failing the load. The bytes belong to the demuxer's
        // data, so they are copied before the iterator is released and reused for EXIF.
        if (chunk.chunk.size <= kMaxIccProfileBytes) {
            image.m_iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        }
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        KeepExifPayload(image, chunk.chunk.bytes, chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
}

// ICCP and EXIF chunks around an encoded bitstream; false when the muxer
// refuses.
bool AddChunks(const CRasterImage& image, const WebPData& bitstream, WebPData* assembled) {
    // The 0 here and in the chunk calls means the mux borrows the bytes instead of copying them,
    // so bitstream, exif and the image's profile must stay alive until WebPMuxAssemble has run.
    // What it assembles is newly allocated, and the caller clears it.
    std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&bitstream, 0));
    if (!mux) {
        return false;
    }
    const std::vector<uint8_t> exif = ExifTiffPart(image);
    const WebPData profile{image.m_iccProfile.data(), image.m_iccProfile.size()};
    const WebPData exifData{exif.data(), exif.size()};
    return (image.m_iccProfile.empty() ||
            WebPMuxSetChunk(mux.get(), "ICCP", &profile, 0) == WEBP_MUX_OK) &&
           (exif.empty() || WebPMuxSetChunk(mux.get(), "EXIF", &exifData, 0) == WEBP_MUX_OK) &&
           WebPMuxAssemble(mux.get(), assembled) == WEBP_MUX_OK;
}

// How a file is decoded, which decides what libwebp holds besides the block.
enum class Route {
    kIntoBlock,  // a still lossy picture without alpha: blue-green-red rows into the block
    kRgba,       // any other still picture: libwebp's RGBA picture, composited into the block
    kAnimation,  // the first frame on the animation's canvas
};

Route ChooseRoute(const WebPBitstreamFeatures& features) {
    if (features.has_animation) {
        return Route::kAnimation;
    }
    // Lossy pictures without an alpha chunk are opaque; a lossless one
    // carries alpha in every pixel whatever its header says.
    return features.format == 1 && !features.has_alpha ? Route::kIntoBlock : Route::kRgba;
}

// What a decode holds at its peak on each route, besides the file. A lossy
// picture's rows pass through caches of a few rows (the program's base
// covers them). A lossless picture is decoded whole as 4-byte pixels, and
// an alpha plane is held as 1 byte a pixel beside, in the worst case, as
// many 4-byte pixels; libwebp gives those back before the block is made from
// its RGBA picture or the animation's canvas (two of them).
uint64_t PeakBytes(Route route, uint64_t width, uint64_t height) {
    const uint64_t pixels = BytesOf(width, height);
    const uint64_t block = BlockBytes(width, height, 24);
    // 5 bytes a pixel: 1000 by 1000 pixels give 5,000,000. An RGBA picture of that size adds
    // 4,000,000, an animation's two canvases 8,000,000. The decoder's working memory and the block
    // are not held together, so the larger of them is counted, not their sum.
    const uint64_t wholeDecode = BytesOf(pixels, 4 + 1);
    switch (route) {
        case Route::kIntoBlock:
            return block;
        case Route::kRgba:
            return SumBytes({BytesOf(pixels, kRgbaPixelBytes), std::max(wholeDecode, block)});
        case Route::kAnimation:
            break;
    }
    return SumBytes({BytesOf(pixels, 2 * kRgbaPixelBytes), std::max(wholeDecode, block)});
}

// errorText for a status of libwebp's decoder; always false.
bool Failed(CRasterImage& image, VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA:
            image.SetErrorText("Corrupted WebP file: the file is cut short");
            break;
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            image.SetErrorText("WebP with a feature libwebp does not decode is not supported");
            break;
        case VP8_STATUS_OUT_OF_MEMORY:
            image.SetErrorText("not enough memory to read the file");
            break;
        default:
            image.SetErrorText("Corrupted WebP file: bitstream error");
            break;
    }
    return false;
}

// Why the animation's first frame does not decode.
VP8StatusCode FirstFrameStatus(const WebPDemuxer* demux) {
    // The animation decoder reports failure without a status, so the first frame's header is
    // parsed again to find one. Frames count from 1.
    WebPIterator frame{};
    if (!WebPDemuxGetFrame(demux, 1, &frame)) {
        return VP8_STATUS_BITSTREAM_ERROR;
    }
    WebPBitstreamFeatures features;
    const VP8StatusCode status =
        WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features);
    WebPDemuxReleaseIterator(&frame);
    // A header that parses leaves the fault to the pixel data, so OK becomes a bitstream error and
    // the caller never reports success as the reason.
    return status == VP8_STATUS_OK ? VP8_STATUS_BITSTREAM_ERROR : status;
}

WebPDecoderConfig StillConfig(WEBP_CSP_MODE mode) {
    WebPDecoderConfig config;
    // This fills in the whole struct, so it must come before the fields set below.
    WebPInitDecoderConfig(&config);
    config.options.use_threads = 0;
    config.output.colorspace = mode;
    return config;
}

bool DecodeIntoBlock(CRasterImage& image, const std::vector<uint8_t>& bytes, int32_t width,
                     int32_t height) {
    // The pixels start unset because the decoder writes them; the failure path below releases the
    // block so that no unset pixel is left in the image.
    if (image.CreateForFile(width, height, 24, CRasterImage::BlockFill::kPixelsUnset) == nullptr) {
        return false;
    }
    // The block is bottom-up: the top row is its last, and rows step back.
    WebPDecoderConfig config = StillConfig(MODE_BGR);
    const int64_t rowBytes = image.m_info.rowBytes;
    // libwebp writes into the block and neither allocates nor frees the output, so this route
    // needs no buffer guard.
    config.output.is_external_memory = 1;
    // With 3 rows of 12 bytes the first row goes to offset 24 and the stride of -12 leads to 12
    // and then 0. The size stays the positive total, 36.
    config.output.u.RGBA.rgba = image.m_info.pBits + (height - 1) * rowBytes;
    config.output.u.RGBA.stride = -int(rowBytes);
    config.output.u.RGBA.size = size_t(rowBytes) * size_t(height);
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    if (status != VP8_STATUS_OK) {
        image.ReleasePixels();
        return Failed(image, status);
    }
    return true;
}

bool DecodeRgba(CRasterImage& image, const LoadOptions& options, const std::vector<uint8_t>& bytes,
                int32_t width, int32_t height, bool keepAlpha) {
    WebPDecoderConfig config = StillConfig(MODE_RGBA);
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    // Guarded before the status is looked at, so the picture is freed on failure as well as after
    // its rows are stored.
    std::unique_ptr<WebPDecBuffer, DecBufferFree> picture(&config.output);
    if (status != VP8_STATUS_OK) {
        return Failed(image, status);
    }
    const WebPRGBABuffer& rgba = config.output.u.RGBA;
    // The sizes passed in come from the container, while the picture's come from its bitstream.
    // Storing rows by the wrong one could read past the picture.
    if (config.output.width != width || config.output.height != height) {
        return Failed(image, VP8_STATUS_BITSTREAM_ERROR);
    }
    return StoreRgbaRows(image, options, rgba.rgba, size_t(rgba.stride), width, height, keepAlpha);
}

}  // namespace

bool CRasterImageWEBP::LoadFile(const char* path, const LoadOptions& options) {
    FILE* file = std::fopen(UsePath(path), "rb");
    return file != nullptr && Decode(file, options);
}

bool CRasterImageWEBP::Decode(FILE* file, const LoadOptions& options) {
    // The demuxer and the animation decoder point into these bytes, so the vector is declared
    // before them and outlives them.
    std::vector<uint8_t> bytes;
    if (!ReadWholeStream(*this, file, &bytes)) {
        return false;
    }
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    // The partial parser accepts a file that stops early and tells through state how far it got,
    // which separates a short file from a malformed one. Only a complete parse goes on.
    std::unique_ptr<WebPDemuxer, DemuxDelete> demux(
        status == VP8_STATUS_OK ? WebPDemuxPartial(&data, &state) : nullptr);
    if (!demux || state != WEBP_DEMUX_DONE) {
        // A file that parses as far as it goes is cut short.
        return Failed(*this, status != VP8_STATUS_OK           ? status
                             : state == WEBP_DEMUX_PARSE_ERROR ? VP8_STATUS_BITSTREAM_ERROR
                                                               : VP8_STATUS_NOT_ENOUGH_DATA);
    }
    // The canvas size is used because an animation's frame may be smaller than its canvas.
    const uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    // Metadata is taken before the limits are checked, so an image too large to decode can still
    // give it.
    if (options.wantOrientation || options.wantMetadata) {
        KeepChunks(*this, demux.get());
    }
    if (options.metadataOnly) {
        return true;
    }
    const Route route = ChooseRoute(features);
    const bool keepAlpha = KeepsFileAlpha(options, features.has_alpha != 0);
    // Checked before pixels are allocated. The file's bytes count too, as they stay in memory
    // throughout the decode.
    if (!FitsDecodeLimit(*this, options, width, height) ||
        !FitsMemoryLimit(*this, options,
                         SumBytes({bytes.size(), PeakBytes(route, width, height),
                                   KeptAlphaBytes(keepAlpha, width, height)}))) {
        return false;
    }
    switch (route) {
        case Route::kIntoBlock:
            return DecodeIntoBlock(*this, bytes, int32_t(width), int32_t(height));
        case Route::kRgba:
            return DecodeRgba(*this, options, bytes, int32_t(width), int32_t(height), keepAlpha);
        case Route::kAnimation:
            break;
    }
    WebPAnimDecoderOptions animOptions;
    if (!WebPAnimDecoderOptionsInit(&animOptions)) {
        SetErrorText("the WebP library does not match its header");
        return false;
    }
    animOptions.color_mode = MODE_RGBA;
    animOptions.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete> decoder(
        WebPAnimDecoderNew(&data, &animOptions));
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // One call gives the first composed frame. The canvas belongs to the decoder, so its rows are
    // stored before the decoder goes out of scope.
    if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
        return Failed(*this, FirstFrameStatus(demux.get()));
    }
    // The decoder's canvas is the demuxer's, at most 2^24 on a side.
    return StoreRgbaRows(*this, options, canvas, size_t(width) * 4, int32_t(width), int32_t(height),
                         keepAlpha);
}

bool CRasterImageWEBP::SaveFile(const char* path) {
    // Checked before opening, since "wb" would empty a file that already stands at the path.
    if (!IsValid()) {
        SetErrorText(kEmptyImage);
        return false;
    }
    FILE* file = std::fopen(UsePath(path), "wb");
    return file != nullptr && Encode(file);
}

bool CRasterImageWEBP::Encode(FILE* file) {
    std::vector<uint8_t> rgb;
    if (IsValid() &&
        (m_header.biWidth > WEBP_MAX_DIMENSION || m_header.biHeight > WEBP_MAX_DIMENSION)) {
        SetErrorText("the image is too large for WebP (at most 16383 pixels a side)");
        std::fclose(file);
        return false;
    }
    // Rows come packed, 4 bytes a pixel with alpha and 3 without: 400 or 300 bytes for a width of
    // 100. The import below must choose by the same HasAlpha().
    if (!ReadRgbPicture(*this, &rgb, HasAlpha())) {
        std::fclose(file);
        return false;
    }
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        SetErrorText("the WebP library does not match its header");
        std::fclose(file);
        return false;
    }
    // For lossless output libwebp takes quality as compression effort, not as loss.
    config.quality = float(m_info.jpegQuality);
    config.lossless = m_info.lossless ? 1 : 0;
    // Must be set before the import: it keeps the pixels as ARGB, where the import would otherwise
    // convert them to YUV and lose colour detail.
    picture.use_argb = config.lossless;
    picture.width = m_header.biWidth;
    picture.height = m_header.biHeight;
    std::unique_ptr<WebPPicture, PictureFree> pictureGuard(&picture);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    std::unique_ptr<WebPMemoryWriter, WriterClear> writerGuard(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // The width is at most 16383 here, so the stride fits an int.
    const bool imported = HasAlpha()
                              ? WebPPictureImportRGBA(&picture, rgb.data(), m_header.biWidth * 4)
                              : WebPPictureImportRGB(&picture, rgb.data(), m_header.biWidth * 3);
    if (!imported || !WebPEncode(&config, &picture)) {
        SetErrorText("the WebP encoder failed");
        std::fclose(file);
        return false;
    }
    WebPData output{writer.mem, writer.size};
    // Starts empty, so clearing it is harmless when no chunks are added.
    WebPData assembled{};
    std::unique_ptr<WebPData, DataClear> assembledGuard(&assembled);
    if (!m_iccProfile.empty() || !m_exif.empty()) {
        if (!AddChunks(*this, output, &assembled)) {
            SetErrorText("cannot add the metadata chunks to the WebP file");
            std::fclose(file);
            return false;
        }
        // Only the pointer and size are copied: assembled still owns these bytes, and writer the
        // encoder's, until the function returns.
        output = assembled;
    }
    // A short write does not return early; the flag goes along so that the stream is still closed.
    const bool written = std::fwrite(output.bytes, 1, output.size, file) == output.size;
    return CloseSavedStream(*this, file, written);
}
