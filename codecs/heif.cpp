#include "codecs/heif.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "codecs/heif_boxes.h"
#include "codecs/heif_planes.h"
#include "codecs/library_pixels.h"
#include "image/decode_limit.h"
#include "image/metadata.h"

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* picture) const { heif_image_release(picture); }
};

// The file's major brand as its ftyp box states it, or "" without one.
std::string MajorBrand(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 12 || std::string(bytes.begin() + 4, bytes.begin() + 8) != "ftyp") {
        return std::string();
    }
    std::string brand(bytes.begin() + 8, bytes.begin() + 12);
    for (char& c : brand) {
        c = c >= 0x20 && c < 0x7f ? c : '?';
    }
    return brand;
}

// The brands of the still pictures libheif reads. A file that states one as
// its major brand but lists none of them as compatible has a damaged ftyp box.
bool IsStillBrand(const std::string& brand) {
    for (const char* still : {"heic", "heix", "mif1", "avif", "jpeg"}) {
        if (brand == still) {
            return true;
        }
    }
    return false;
}

// Sets errorText from a libheif error and returns true; false for none.
// libheif's messages may end in a newline, which a reason never does.
bool Failed(CRasterImage& image, const heif_error& error, const char* kind,
            const std::vector<uint8_t>& bytes = {}) {
    if (error.code == heif_error_Ok) {
        return false;
    }
    std::string message = error.message != nullptr ? error.message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    const std::string brand = MajorBrand(bytes);
    if (error.code == heif_error_Unsupported_filetype && !brand.empty() && !IsStillBrand(brand)) {
        // A valid file of another brand, such as an image sequence (msf1).
        image.SetErrorText(
            (std::string(kind) + " file of brand '" + brand + "' is not supported").c_str());
    } else if (error.code == heif_error_Unsupported_filetype) {
        // A still picture's brand with none libheif reads listed beside it:
        // the ftyp box is damaged. libheif's words after its codes' names.
        const size_t detail = message.rfind(": ");
        image.SetErrorText((std::string("Corrupted ") + kind + " file: " +
                            message.substr(detail == std::string::npos ? 0 : detail + 2))
                               .c_str());
    } else if (error.code == heif_error_Unsupported_feature) {
        image.SetErrorText((std::string(kind) +
                            " file with a feature libheif does not read is "
                            "not supported: " +
                            message)
                               .c_str());
    } else {
        image.SetErrorText((std::string("Corrupted ") + kind + " file: " + message).c_str());
    }
    return true;
}

void KeepProfile(CRasterImage& image, const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) {
        return;
    }
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0 || size > kMaxIccProfileBytes) {
        return;
    }
    image.m_iccProfile.resize(size);
    if (heif_image_handle_get_raw_color_profile(handle, image.m_iccProfile.data()).code !=
        heif_error_Ok) {
        image.m_iccProfile.clear();
    }
}

// The primary image's first Exif item. Its orientation is not taken:
// libheif turns the picture by the container's irot and imir as it decodes,
// which is all a HEIF reader applies, so m_orientation stays 1.
void KeepExif(CRasterImage& image, const heif_image_handle* handle) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1) {
        return;
    }
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size == 0 || size > kMaxExifItemBytes) {
        return;
    }
    try {
        std::vector<uint8_t> item(size);
        if (heif_image_handle_get_metadata(handle, id, item.data()).code == heif_error_Ok) {
            KeepExifItem(image, item.data(), item.size());
        }
    } catch (const std::bad_alloc&) {
        image.m_exif.clear();  // metadata is the first thing to give up
    }
}

// libheif's own conversion, for a layout StoreHeifPlanes does not read.
bool DecodeToRgba(CRasterImage& image, const LoadOptions& options, heif_image_handle* handle,
                  int width, int height, const char* kind, bool keepAlpha) {
    heif_image* rawPicture = nullptr;
    if (Failed(image,
               heif_decode_image(handle, &rawPicture, heif_colorspace_RGB,
                                 heif_chroma_interleaved_RGBA, nullptr),
               kind)) {
        return false;
    }
    std::unique_ptr<heif_image, ImageRelease> picture(rawPicture);
    int stride = 0;
    const uint8_t* rgba =
        heif_image_get_plane_readonly(picture.get(), heif_channel_interleaved, &stride);
    const int decodedWidth = heif_image_get_width(picture.get(), heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(picture.get(), heif_channel_interleaved);
    // The rows read below must lie within what the library returned.
    if (rgba == nullptr || decodedWidth != width || decodedHeight != height ||
        int64_t{stride} < int64_t{width} * 4) {
        image.SetErrorText((std::string("Corrupted ") + kind + " file: no picture").c_str());
        return false;
    }
    return StoreRgbaRows(image, options, rgba, size_t(stride), width, height, keepAlpha);
}

// A pixel of libheif's planes in half bytes: the coded pictures' chroma
// format, 2 bytes a sample when deeper than 8 bits, an alpha plane beside.
uint64_t PlaneHalfBytes(const heif_image_handle* handle, uint32_t chromaFormat) {
    const uint64_t sampleBytes = heif_image_handle_get_luma_bits_per_pixel(handle) > 8 ? 2 : 1;
    // Samples per pixel, in halves: grey 2, 4:2:0 3, 4:2:2 4, 4:4:4 6.
    constexpr uint64_t kHalfSamples[] = {2, 3, 4, 6};
    return sampleBytes * (kHalfSamples[std::min<uint32_t>(chromaFormat, 3)] +
                          (heif_image_handle_has_alpha_channel(handle) != 0 ? 2 : 0));
}

// Bytes a pixel of `pictures` pictures of libheif's planes, rounded up.
uint64_t PictureBytes(uint64_t halfBytes, uint64_t pictures) {
    return (halfBytes * pictures + 1) / 2;
}

}  // namespace

bool DecodeHeifBytes(CRasterImage& image, const LoadOptions& options,
                     const std::vector<uint8_t>& bytes, const char* kind,
                     const HeifDecoderMemory& decoder) {
    if (bytes.size() > size_t{INT_MAX}) {
        image.SetErrorText("the file is too large");
        return false;
    }
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) {
        image.SetErrorText("not enough memory to read the file");
        return false;
    }
    // A grid's tiles go to threads only where the caller has idle cores:
    // each thread keeps a heap of its own.
    heif_context_set_max_decoding_threads(context.get(), std::max(1, options.decodeThreads));
    if (Failed(image,
               heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(),
                                                          nullptr),
               kind, bytes)) {
        return false;
    }
    heif_image_handle* rawHandle = nullptr;
    if (Failed(image, heif_context_get_primary_image_handle(context.get(), &rawHandle), kind)) {
        return false;
    }
    std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
    if (options.wantMetadata) {
        KeepProfile(image, handle.get());
        KeepExif(image, handle.get());
    }
    if (options.metadataOnly) {
        return true;
    }
    // The size after rotation, which is what the decoder lays out.
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0) {
        image.SetErrorText((std::string("Corrupted ") + kind + " file: no image size").c_str());
        return false;
    }
    // Grids, overlays and coded pictures are laid out at the sizes their own
    // data states, which may exceed the size the file advertises.
    HeifLayout layout;
    if (!ReadLargestLayout(bytes.data(), bytes.size(), &layout)) {
        image.SetErrorText(
            (std::string("Corrupted ") + kind + " file: a picture's size cannot be read").c_str());
        return false;
    }
    const HeifSize largest = layout.Largest();
    const uint64_t halfBytes =
        PlaneHalfBytes(handle.get(), largest.width != 0 ? largest.chromaFormat : 3);
    const uint64_t canvasBytes =
        PictureBytes(halfBytes, 1 + decoder.canvasPictures) + decoder.canvasPixelBytes;
    const bool keepAlpha =
        KeepsFileAlpha(options, heif_image_handle_has_alpha_channel(handle.get()) != 0);
    if (!FitsLibraryDecode(image, options, uint64_t(width), uint64_t(height), bytes.size(),
                           canvasBytes, keepAlpha)) {
        return false;
    }
    // A grid's tiles go to as many decoders as threads; a file without a
    // coded size read is counted at the largest.
    const HeifSize coded = layout.coded.width != 0 ? layout.coded : largest;
    const uint64_t decoders =
        layout.canvas.width != 0 ? uint64_t(std::max(1, options.decodeThreads)) : 1;
    uint64_t decoding = SumBytes(
        {BytesOf(layout.codedBytes != 0 ? layout.codedBytes : bytes.size(), decoder.streamCopies),
         BytesOf(decoders, SumBytes({BytesOf(BytesOf(coded.width, coded.height),
                                             PictureBytes(halfBytes, decoder.codedPictures)),
                                     decoder.decoderBytes}))});
    if (decoder.freedBound != 0) {
        decoding = std::min(decoding, decoder.freedBound);
    }
    // The pixel limit is the picture's; the library's planes take the memory.
    // A layout only libheif's own conversion reads is decoded again into its
    // RGBA picture, checked when it comes to that.
    auto fits = [&](uint64_t pixelBytes) {
        return FitsMemoryLimit(
            image, options,
            SumBytes({bytes.size(), decoding,
                      BytesOf(BytesOf(largest.width, largest.height), pixelBytes),
                      BlockBytes(uint64_t(width), uint64_t(height), 24),
                      KeptAlphaBytes(keepAlpha, uint64_t(width), uint64_t(height))}));
    };
    if (!fits(canvasBytes)) {
        return false;
    }
    DecodeSize wanted{};
    if (options.pickSize) {
        // The container's rotation is already applied: the picture is upright.
        wanted = options.pickSize(width, height, 1);
    }
    if (keepAlpha) {
        // The averaging shrink composites; kept alpha goes whole to the
        // smooth filter, which weighs colours by it.
        wanted.minWidth = 0;
        wanted.minHeight = 0;
    }
    heif_image* rawPicture = nullptr;
    if (Failed(image,
               heif_decode_image(handle.get(), &rawPicture, heif_colorspace_undefined,
                                 heif_chroma_undefined, nullptr),
               kind)) {
        return false;
    }
    std::unique_ptr<heif_image, ImageRelease> picture(rawPicture);
    switch (StoreHeifPlanes(image, options, picture.get(), width, height, wanted, keepAlpha)) {
        case PlanesStored::kStored:
            return true;
        case PlanesStored::kFailed:
            return false;
        case PlanesStored::kOtherLayout:
            break;
    }
    picture.reset();
    if (!fits(PictureBytes(halfBytes, 1 + decoder.canvasPictures) +
              std::max(decoder.canvasPixelBytes, kRgbaPixelBytes))) {
        return false;
    }
    return DecodeToRgba(image, options, handle.get(), width, height, kind, keepAlpha);
}

namespace {

// What libde265 holds whatever the picture's size: a grid of six 64 x 64
// tiles peaks 0.9 MB above the process's base (bench/README).
constexpr uint64_t kHevcDecoderBytes = uint64_t{1} << 20;
// libde265's blocks, freed once libheif has its planes, are kept resident
// by glibc only below its 32 MB mmap threshold: 47 to 97 MB of them at 20,
// 48 and 100 MP (bench/README).
constexpr uint64_t kHevcFreedBound = uint64_t{128} << 20;

}  // namespace

bool CRasterImageHEIF::LoadFile(const char* path, const LoadOptions& options) {
    FILE* file = std::fopen(UsePath(path), "rb");
    return file != nullptr && Decode(file, options);
}

bool CRasterImageHEIF::Decode(FILE* file, const LoadOptions& options) {
    std::vector<uint8_t> bytes;
    return ReadWholeStream(*this, file, &bytes) &&
           // libheif converts its planes into a second set; libde265 holds
           // two pictures, and libheif and libde265 three copies of the
           // coded data.
           DecodeHeifBytes(*this, options, bytes, "HEIF",
                           {1, 0, 2, kHevcDecoderBytes, 3, kHevcFreedBound});
}
