#include "codecs/jxl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <jxl/decode.h>
#include <jxl/encode.h>

#include "codecs/library_pixels.h"
#include "image/decode_limit.h"
#include "image/metadata.h"
#include "image/save_stream.h"
#include "platform/stderr_capture.h"

namespace {

struct DecoderDestroy {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
struct EncoderDestroy {
    void operator()(JxlEncoder* encoder) const { JxlEncoderDestroy(encoder); }
};

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Debian's libjxl prints a trace of every failure to stderr, one line per
// frame of its call stack ("./lib/jxl/dec_ans.cc:208: JXL_FAILURE: Invalid
// huffman tree number 0, alphabet size 15"), and a blank line after a
// message that ends in its own newline; its aborts stay on stderr.
bool IsLibjxlTrace(std::string_view line) {
    const size_t at = line.find("lib/jxl/");
    return IsBlank(line) || (at <= 2 && line.find("JXL_ABORT") == std::string_view::npos);
}

constexpr std::string_view kFailure = "JXL_FAILURE: ";

// What the library found, in the innermost frame: the first failure, else
// the first line that says more than that extension bits were skipped.
std::string_view Finding(const std::vector<std::string>& trace) {
    std::string_view found;
    for (const std::string& line : trace) {
        if (line.find(kFailure) != std::string::npos) {
            return line;
        }
        if (found.empty() && !IsBlank(line) && line.find(": Skipping ") == std::string::npos) {
            found = line;
        }
    }
    return found;
}

// The reason with what the library found:
// "Corrupted JPEG XL file: Invalid huffman tree number 0, alphabet size 15".
void SetReasonWithTrace(CRasterImage& image, const char* reason, const CStderrCapture& trace) {
    std::string text = reason;
    std::string_view finding = Finding(trace.Lines());
    if (!finding.empty()) {
        const size_t file = finding.find(": ");
        finding.remove_prefix(file == std::string_view::npos ? 0 : file + 2);
        if (finding.substr(0, kFailure.size()) == kFailure) {
            finding.remove_prefix(kFailure.size());
        }
        text.append(": ").append(finding);
    }
    image.SetErrorText(text.c_str());
}

constexpr JxlPixelFormat kRgba{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
constexpr JxlPixelFormat kRgb{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
// Rows as long as a 24-bit block's.
constexpr JxlPixelFormat kRgbIntoBlock{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};

bool IsPlainSrgb(const JxlColorEncoding& encoding) {
    return encoding.color_space == JXL_COLOR_SPACE_RGB &&
           encoding.white_point == JXL_WHITE_POINT_D65 &&
           encoding.primaries == JXL_PRIMARIES_SRGB &&
           encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// Keeps the file's ICC profile: its own, or the one the library writes for a
// colour space the file names (Display P3, say); plain sRGB needs none.
void KeepProfile(CRasterImage& image, const JxlDecoder* decoder) {
    JxlColorEncoding encoding;
    size_t size = 0;
    if ((JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                            &encoding) == JXL_DEC_SUCCESS &&
         IsPlainSrgb(encoding)) ||
        JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0 || size > kMaxIccProfileBytes) {
        return;
    }
    image.m_iccProfile.resize(size);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                       image.m_iccProfile.data(), size) != JXL_DEC_SUCCESS) {
        image.m_iccProfile.clear();
    }
}

// What the file states besides its pixels, read in a pass of its own that
// decodes none: the first Exif box (plain, or Brotli-compressed in a "brob"
// box), wherever it stands in the container, its orientation not taken (the
// header's is the file's); and for metadataOnly the header's orientation and
// the profile, as the decode reads them. A damaged file keeps what was read
// before the damage; the decode reports it.
void ReadMetadata(CRasterImage& image, const std::vector<uint8_t>& bytes,
                  const LoadOptions& options) {
    const bool boxes =
        options.wantMetadata && JxlSignatureCheck(bytes.data(), bytes.size()) == JXL_SIG_CONTAINER;
    const int events = (boxes ? JXL_DEC_BOX : 0) |
                       (options.metadataOnly ? JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING : 0);
    if (events == 0) {
        return;
    }
    const CStderrCapture trace(IsLibjxlTrace);  // dropped: the decode's trace says it
    std::unique_ptr<JxlDecoder, DecoderDestroy> decoder(JxlDecoderCreate(nullptr));
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
        return;
    }
    // Without Brotli in the library a compressed box keeps its own type.
    JxlDecoderSetDecompressBoxes(decoder.get(), JXL_TRUE);
    JxlDecoderCloseInput(decoder.get());
    std::vector<uint8_t> exif;
    bool readingExif = false;
    bool exifRead = false;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (readingExif) {
            // The box ends at the next event; one larger than the buffer is
            // skipped, its contents unread.
            const size_t unused = JxlDecoderReleaseBoxBuffer(decoder.get());
            readingExif = false;
            exifRead = true;
            if (status != JXL_DEC_BOX_NEED_MORE_OUTPUT && status != JXL_DEC_ERROR &&
                status != JXL_DEC_NEED_MORE_INPUT && unused <= exif.size()) {
                KeepExifItem(image, exif.data(), exif.size() - unused);
            }
        }
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info{};
            if (JxlDecoderGetBasicInfo(decoder.get(), &info) == JXL_DEC_SUCCESS &&
                (options.wantOrientation || options.wantMetadata)) {
                image.m_orientation = uint16_t(info.orientation);
            }
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            if (options.wantMetadata) {
                KeepProfile(image, decoder.get());
            }
        } else if (status == JXL_DEC_BOX) {
            JxlBoxType type;
            if (!exifRead &&
                JxlDecoderGetBoxType(decoder.get(), type, JXL_TRUE) == JXL_DEC_SUCCESS &&
                std::memcmp(type, "Exif", 4) == 0) {
                try {
                    exif.resize(kMaxExifItemBytes);
                } catch (const std::bad_alloc&) {
                    return;  // metadata is the first thing to give up
                }
                readingExif = JxlDecoderSetBoxBuffer(decoder.get(), exif.data(), exif.size()) ==
                              JXL_DEC_SUCCESS;
            }
        } else if (status != JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            return;  // the end, or damage
        }
    }
}

// The whole encoded file; false when the encoder fails or memory runs out.
bool TakeOutput(JxlEncoder* encoder, std::vector<uint8_t>* output) try {
    output->resize(size_t{1} << 16);
    size_t used = 0;
    for (;;) {
        uint8_t* next = output->data() + used;
        size_t available = output->size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &available);
        used = size_t(next - output->data());
        if (status == JXL_ENC_SUCCESS) {
            output->resize(used);
            return true;
        }
        if (status != JXL_ENC_NEED_MORE_OUTPUT) {
            return false;
        }
        output->resize(output->size() * 2);
    }
} catch (const std::bad_alloc&) {
    return false;
}

enum class FrameCoding { kVarDct, kModular, kUnknown };

uint32_t BigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Whether the file's byte `at` is one of the codestream's: in a bare
// codestream always; in a container, when it lies in a jxlc box's data or in
// a jxlp box's past its index.
bool IsCodestreamByte(const std::vector<uint8_t>& bytes, size_t at) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0x0A) {
        return at < bytes.size();
    }
    size_t box = 0;
    while (bytes.size() - box >= 8) {
        uint64_t size = BigEndian32(&bytes[box]);
        size_t header = 8;
        if (size == 1) {
            if (bytes.size() - box < 16) {
                return false;
            }
            size = uint64_t(BigEndian32(&bytes[box + 8])) << 32 | BigEndian32(&bytes[box + 12]);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - box;
        }
        if (size < header || size > bytes.size() - box) {
            return false;
        }
        const std::string_view type(reinterpret_cast<const char*>(&bytes[box + 4]), 4);
        const size_t data = box + header + (type == "jxlp" ? 4 : 0);
        if (at < box + size) {
            return (type == "jxlc" || type == "jxlp") && at >= data;
        }
        box += size_t(size);
    }
    return false;
}

// The coding of the only frame of a still picture, read from the first bits
// of its header, which starts at the byte libjxl stops at once it has read
// the image's headers: all fields default (a VarDCT frame), then the frame
// type (0, a regular frame) and the coding. A preview frame or an animation
// has more frames, and a first frame of another type (the DC of a
// progressive one) another coding: unknown.
FrameCoding FirstFrameCoding(const std::vector<uint8_t>& bytes, size_t at,
                             const JxlBasicInfo& info) {
    if (info.have_preview != 0 || info.have_animation != 0 || !IsCodestreamByte(bytes, at)) {
        return FrameCoding::kUnknown;
    }
    const uint8_t first = bytes[at];
    if ((first & 1) != 0) {
        return FrameCoding::kVarDct;
    }
    if ((first >> 1 & 3) != 0) {
        return FrameCoding::kUnknown;
    }
    const unsigned coding = first >> 3 & 3;
    return coding == 0   ? FrameCoding::kVarDct
           : coding == 1 ? FrameCoding::kModular
                         : FrameCoding::kUnknown;
}

// What libjxl holds per pixel besides the block, as measured with libjxl
// 0.7 (bench/reader_memory_bench): about 4 bytes for an opaque VarDCT frame
// (lossy, or a JPEG kept whole), 38 with alpha or any other extra channel,
// which is always modular. A
// lossless modular frame keeps every channel whole as 4-byte samples when a
// transform spans the frame (a palette, which the header does not show); a
// lossy one, in libjxl's own colour space, keeps copies of them too. With
// alpha, the RGBA picture libjxl renders into comes on top. A frame whose
// coding cannot be read is counted at the most of them.
uint64_t LibraryPixelBytes(const JxlBasicInfo& info, FrameCoding coding) {
    const bool alpha = info.alpha_bits != 0;
    const uint64_t extraChannels = info.num_extra_channels;
    const uint64_t lossless = 4 * (info.num_color_channels + extraChannels) + 2;
    const uint64_t modular = info.uses_original_profile ? lossless : 32 + 4 * extraChannels;
    const uint64_t varDct = extraChannels != 0 ? 38 : 4;
    uint64_t frame = 0;
    switch (coding) {
        case FrameCoding::kVarDct:
            frame = varDct;
            break;
        case FrameCoding::kModular:
            frame = modular;
            break;
        case FrameCoding::kUnknown:
            frame = std::max(modular, varDct);
            break;
    }
    return frame + (alpha ? kRgbaPixelBytes : 0);
}

// An opaque picture renders as red-green-blue rows straight into the block,
// whose rows are 4-byte aligned as libjxl aligns them; top-down, as libjxl
// writes them, until TurnIntoBlockOrder.
bool SetBlockAsOutput(CRasterImage& image, JxlDecoder* decoder, const JxlBasicInfo& info) {
    if (image.CreateForFile(int32_t(info.xsize), int32_t(info.ysize), 24,
                            CRasterImage::BlockFill::kPixelsUnset) == nullptr) {
        return false;
    }
    const size_t bytes = size_t(image.m_info.rowBytes) * info.ysize;
    size_t size = 0;
    if (JxlDecoderImageOutBufferSize(decoder, &kRgbIntoBlock, &size) != JXL_DEC_SUCCESS ||
        size > bytes ||
        JxlDecoderSetImageOutBuffer(decoder, &kRgbIntoBlock, image.m_info.pBits, bytes) !=
            JXL_DEC_SUCCESS) {
        image.ReleasePixels();
        image.SetErrorText("Corrupted JPEG XL file");
        return false;
    }
    return true;
}

// Turns the block's top-down red-green-blue rows into its bottom-up
// blue-green-red ones.
void TurnIntoBlockOrder(CRasterImage& image) {
    const int64_t rowBytes = image.m_info.rowBytes;
    const int32_t width = image.m_header.biWidth;
    const int32_t height = image.m_header.biHeight;
    for (int32_t top = 0, bottom = height - 1; top <= bottom; ++top, --bottom) {
        uint8_t* upper = image.m_info.pBits + top * rowBytes;
        uint8_t* lower = image.m_info.pBits + bottom * rowBytes;
        if (top != bottom) {
            std::swap_ranges(upper, upper + size_t(width) * 3, lower);
            CRasterImage::SwapRedBlue(lower, width * 3);
        }
        CRasterImage::SwapRedBlue(upper, width * 3);
    }
}

// A picture with alpha renders into libjxl's RGBA picture, composited after.
bool SetRgbaOutput(CRasterImage& image, JxlDecoder* decoder, const JxlBasicInfo& info,
                   std::vector<uint8_t>* rgba) {
    size_t size = 0;
    // The decoder's size is xsize * ysize * 4, within the limit checked.
    if (JxlDecoderImageOutBufferSize(decoder, &kRgba, &size) != JXL_DEC_SUCCESS ||
        size != size_t(info.xsize) * info.ysize * 4) {
        image.SetErrorText("Corrupted JPEG XL file");
        return false;
    }
    try {
        rgba->resize(size);
    } catch (const std::bad_alloc&) {
        image.SetErrorText("not enough memory to read the file");
        return false;
    }
    if (JxlDecoderSetImageOutBuffer(decoder, &kRgba, rgba->data(), size) != JXL_DEC_SUCCESS) {
        image.SetErrorText("Corrupted JPEG XL file");
        return false;
    }
    return true;
}

}  // namespace

float JxlDistance(int quality) {
    if (quality >= 30) {
        return 0.1f + float(100 - quality) * 0.09f;
    }
    return 6.4f + std::pow(2.5f, float(30 - quality) / 5.0f) / 6.25f;
}

bool CRasterImageJXL::LoadFile(const char* path, const LoadOptions& options) {
    FILE* file = std::fopen(UsePath(path), "rb");
    return file != nullptr && Decode(file, options);
}

bool CRasterImageJXL::Decode(FILE* file, const LoadOptions& options) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeStream(*this, file, &bytes)) {
        return false;
    }
    ReadMetadata(*this, bytes, options);
    if (options.metadataOnly) {
        return true;
    }
    const CStderrCapture trace(IsLibjxlTrace);
    std::unique_ptr<JxlDecoder, DecoderDestroy> decoder(JxlDecoderCreate(nullptr));
    if (!decoder ||
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                                     JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
        SetErrorText("not enough memory to read the file");
        return false;
    }
    JxlBasicInfo info{};
    std::vector<uint8_t> rgba;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) {
                break;
            }
            if (!FitsDecodeLimit(*this, options, info.xsize, info.ysize)) {
                return false;
            }
            // A kept EXIF block carries the orientation.
            if (options.wantOrientation || options.wantMetadata) {
                m_orientation = uint16_t(info.orientation);
            }
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            if (options.wantMetadata) {
                KeepProfile(*this, decoder.get());
            }
            // The headers are read and the frame's is next: its coding decides
            // the memory, checked before libjxl lays out any of it.
            const size_t left = JxlDecoderReleaseInput(decoder.get());
            const size_t at = bytes.size() - std::min(left, bytes.size());
            if (JxlDecoderSetInput(decoder.get(), bytes.data() + at, bytes.size() - at) !=
                JXL_DEC_SUCCESS) {
                break;
            }
            JxlDecoderCloseInput(decoder.get());
            if (!FitsLibraryDecode(*this, options, info.xsize, info.ysize, bytes.size(),
                                   LibraryPixelBytes(info, FirstFrameCoding(bytes, at, info)),
                                   KeepsFileAlpha(options, info.alpha_bits != 0))) {
                return false;
            }
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            const bool opaque = info.alpha_bits == 0;
            if (!(opaque ? SetBlockAsOutput(*this, decoder.get(), info)
                         : SetRgbaOutput(*this, decoder.get(), info, &rgba))) {
                return false;
            }
        } else if (status == JXL_DEC_FULL_IMAGE) {
            if (rgba.empty()) {
                TurnIntoBlockOrder(*this);
                return true;
            }
            return StoreRgbaRows(*this, options, rgba.data(), size_t(info.xsize) * 4,
                                 int32_t(info.xsize), int32_t(info.ysize),
                                 KeepsFileAlpha(options, info.alpha_bits != 0));
        } else if (status == JXL_DEC_NEED_MORE_INPUT) {
            SetErrorText("Corrupted JPEG XL file: the file ends early");
            return false;
        } else {
            break;  // an error, or the stream ended without a frame
        }
    }
    ReleasePixels();
    SetReasonWithTrace(*this, "Corrupted JPEG XL file", trace);
    return false;
}

bool CRasterImageJXL::SaveFile(const char* path) {
    if (!IsValid()) {
        SetErrorText(kEmptyImage);
        return false;
    }
    FILE* file = std::fopen(UsePath(path), "wb");
    return file != nullptr && Encode(file);
}

bool CRasterImageJXL::Encode(FILE* file) {
    std::vector<uint8_t> rgb;
    if (!ReadRgbPicture(*this, &rgb, HasAlpha())) {
        std::fclose(file);
        return false;
    }
    const CStderrCapture trace(IsLibjxlTrace);
    std::unique_ptr<JxlEncoder, EncoderDestroy> encoder(JxlEncoderCreate(nullptr));
    JxlEncoderFrameSettings* settings =
        encoder ? JxlEncoderFrameSettingsCreate(encoder.get(), nullptr) : nullptr;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(m_header.biWidth);
    info.ysize = uint32_t(m_header.biHeight);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    if (HasAlpha()) {
        info.num_extra_channels = 1;
        info.alpha_bits = 8;
    }
    // A kept EXIF block says how to turn the picture; the header must agree.
    if (m_orientation >= 1 && m_orientation <= 8) {
        info.orientation = JxlOrientation(m_orientation);
    }
    info.uses_original_profile = m_info.lossless || !m_iccProfile.empty() ? JXL_TRUE : JXL_FALSE;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    const std::vector<uint8_t> exif = ExifTiffPart(*this);
    std::vector<uint8_t> exifBox;
    if (!exif.empty()) {
        // The box starts with the offset of the TIFF header in what follows.
        exifBox.assign(4, 0);
        exifBox.insert(exifBox.end(), exif.begin(), exif.end());
    }
    std::vector<uint8_t> output;
    const bool encoded =
        settings != nullptr && JxlEncoderSetBasicInfo(encoder.get(), &info) == JXL_ENC_SUCCESS &&
        (m_iccProfile.empty() ? JxlEncoderSetColorEncoding(encoder.get(), &srgb) == JXL_ENC_SUCCESS
                              : JxlEncoderSetICCProfile(encoder.get(), m_iccProfile.data(),
                                                        m_iccProfile.size()) == JXL_ENC_SUCCESS) &&
        (m_info.lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS
                         : JxlEncoderSetFrameDistance(settings, JxlDistance(m_info.jpegQuality)) ==
                               JXL_ENC_SUCCESS) &&
        (exifBox.empty() || (JxlEncoderUseBoxes(encoder.get()) == JXL_ENC_SUCCESS &&
                             JxlEncoderAddBox(encoder.get(), "Exif", exifBox.data(), exifBox.size(),
                                              JXL_FALSE) == JXL_ENC_SUCCESS)) &&
        JxlEncoderAddImageFrame(settings, HasAlpha() ? &kRgba : &kRgb, rgb.data(), rgb.size()) ==
            JXL_ENC_SUCCESS;
    if (encoded) {
        JxlEncoderCloseInput(encoder.get());
    }
    if (!encoded || !TakeOutput(encoder.get(), &output)) {
        SetReasonWithTrace(*this, "the JPEG XL encoder failed", trace);
        std::fclose(file);
        return false;
    }
    const bool written = std::fwrite(output.data(), 1, output.size(), file) == output.size();
    return CloseSavedStream(*this, file, written);
}
