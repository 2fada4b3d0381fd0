// Load, Save and Encode: one table row per format code, read by one lookup. A
// short-lived codec object on the stack does the work; Load moves the block
// in and out by Transfer, Save and Encode lend it by ShareFrom. The reason for
// a failure and the warnings of the call come back with it.
#include <cstdio>
#include <cstring>
#include <utility>

#include "codecs/avif.h"
#include "codecs/bmp.h"
#include "codecs/gif.h"
#include "codecs/heif.h"
#include "codecs/ico.h"
#include "codecs/jpeg.h"
#include "codecs/jxl.h"
#include "codecs/png.h"
#include "codecs/tiff.h"
#include "codecs/tiff_deflate.h"
#include "codecs/webp.h"
#include "image/raster_image.h"

namespace {

using LoadEntryPoint = bool (*)(CRasterImage& image, const char* path, const LoadOptions& options);
using EntryPoint = bool (*)(CRasterImage& image, const char* path);
using StreamEntryPoint = bool (*)(CRasterImage& image, FILE* stream);

struct FormatRow {
    ImageFormat code;
    LoadEntryPoint load;
    EntryPoint save;
    StreamEntryPoint encode;  // null for a codec that writes only by name
    bool keepsExif;           // the codec reads an EXIF block and can stop after it
};

void CopyErrorText(CRasterImage& to, const CRasterImage& from) {
    std::memcpy(to.m_info.errorText, from.m_info.errorText, sizeof to.m_info.errorText);
}

template <class Codec>
bool LoadThrough(CRasterImage& image, const char* path, const LoadOptions& options) {
    Codec codec;
    codec.Transfer(&image);
    const bool loaded = codec.LoadFile(path, options);
    image.m_warnings = std::move(codec.m_warnings);
    if (loaded) {
        image.Transfer(&codec);
        return true;
    }
    CopyErrorText(image, codec);
    return false;
}

template <class Codec>
bool SaveThrough(CRasterImage& image, const char* path) {
    Codec codec;
    codec.ShareFrom(&image);
    const bool saved = codec.SaveFile(path);
    CopyErrorText(image, codec);
    image.m_warnings = std::move(codec.m_warnings);
    return saved;
}

template <class Codec>
bool EncodeThrough(CRasterImage& image, FILE* stream) {
    Codec codec;
    codec.ShareFrom(&image);
    const bool encoded = codec.Encode(stream);
    CopyErrorText(image, codec);
    image.m_warnings = std::move(codec.m_warnings);
    return encoded;
}

template <class Codec>
constexpr FormatRow Row(ImageFormat code) {
    StreamEntryPoint encode = nullptr;
    if constexpr (requires(Codec codec, FILE * stream) { codec.Encode(stream); }) {
        encode = &EncodeThrough<Codec>;
    }
    return FormatRow{code, &LoadThrough<Codec>, &SaveThrough<Codec>, encode,
                     requires {Codec::kKeepsExif;
}
};  // namespace
}

constexpr FormatRow kFormats[] = {
    Row<CRasterImageBMP>(FORMAT_BMP),
    Row<CRasterImageGIF>(FORMAT_GIF),
    Row<CRasterImageICO>(FORMAT_ICO),
    Row<CRasterImageTIF>(FORMAT_TIF),
    Row<CRasterImageJPG>(FORMAT_JPG),
    Row<CRasterImagePNG>(FORMAT_PNG),
    Row<CRasterImageHEIF>(FORMAT_HEIF),
    Row<CRasterImageWEBP>(FORMAT_WEBP),
    Row<CRasterImageAVIF>(FORMAT_AVIF),
    Row<CRasterImageJXL>(FORMAT_JXL),
    Row<CRasterImageTIFDeflate>(FORMAT_TIF_DEFLATE),
};

const FormatRow* FindFormat(ImageFormat code) {
    for (const FormatRow& row : kFormats) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

bool CRasterImage::Load(const char* path, ImageFormat format, const LoadOptions& options) {
    m_info.formatCode = format;
    m_warnings.clear();
    ClearMetadata();
    const FormatRow* row = FindFormat(format);
    if (row != nullptr && options.metadataOnly && !row->keepsExif) {
        return true;
    }
    return row != nullptr && row->load(*this, path, options);
}

bool CRasterImage::Save(const char* path, ImageFormat format) {
    m_info.formatCode = format;
    m_warnings.clear();
    const FormatRow* row = FindFormat(format);
    return row != nullptr && row->save(*this, path);
}

bool CRasterImage::Encode(FILE* stream, ImageFormat format) {
    m_info.formatCode = format;
    m_warnings.clear();
    const FormatRow* row = FindFormat(format);
    if (row == nullptr || row->encode == nullptr) {
        std::fclose(stream);
        return false;
    }
    return row->encode(*this, stream);
}
