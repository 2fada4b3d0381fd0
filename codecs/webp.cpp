#include "codecs/webp.h"

#include <memory>
#include <vector>

#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "codecs/library_pixels.h"
#include "image/decode_limit.h"
#include "image/metadata.h"
#include "image/save_stream.h"

namespace {

struct DemuxDelete {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDecoderDelete {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct MuxDelete {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
struct PictureFree {
    void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};
struct WriterClear {
    void operator()(WebPMemoryWriter* writer) const { WebPMemoryWriterClear(writer); }
};
struct DataClear {
    void operator()(WebPData* data) const { WebPDataClear(data); }
};

void KeepChunks(CRasterImage& image, const WebPDemuxer* demux) {
    WebPChunkIterator chunk{};
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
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

}  // namespace

bool CRasterImageWEBP::LoadFile(const char* path, const LoadOptions& options) {
    FILE* file = std::fopen(UsePath(path), "rb");
    return file != nullptr && Decode(file, options);
}

bool CRasterImageWEBP::Decode(FILE* file, const LoadOptions& options) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeStream(*this, file, &bytes)) {
        return false;
    }
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
    if (!demux) {
        SetErrorText("Corrupted WebP file");
        return false;
    }
    const uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    if (options.wantOrientation || options.wantMetadata) {
        KeepChunks(*this, demux.get());
    }
    if (options.metadataOnly) {
        return true;
    }
    if (!FitsLibraryDecode(*this, options, width, height, bytes.size(), kRgbaPixelBytes)) {
        return false;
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
    if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
        SetErrorText("Corrupted WebP file");
        return false;
    }
    // The decoder's canvas is the demuxer's, at most 2^24 on a side.
    return StoreRgbaRows(*this, options, canvas, size_t(width) * 4, int32_t(width),
                         int32_t(height));
}

bool CRasterImageWEBP::SaveFile(const char* path) {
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
    config.quality = float(m_info.jpegQuality);
    config.lossless = m_info.lossless ? 1 : 0;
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
    WebPData assembled{};
    std::unique_ptr<WebPData, DataClear> assembledGuard(&assembled);
    if (!m_iccProfile.empty() || !m_exif.empty()) {
        if (!AddChunks(*this, output, &assembled)) {
            SetErrorText("cannot add the metadata chunks to the WebP file");
            std::fclose(file);
            return false;
        }
        output = assembled;
    }
    const bool written = std::fwrite(output.bytes, 1, output.size, file) == output.size;
    return CloseSavedStream(*this, file, written);
}
