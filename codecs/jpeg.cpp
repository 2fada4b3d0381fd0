#include "codecs/jpeg.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>
// jerror.h after jpeglib.h, which it needs.
#include <jerror.h>

#include "image/color_convert.h"
#include "image/decode_limit.h"
#include "image/metadata.h"
#include "image/save_stream.h"
#include "platform/gdi.h"
#include "platform/packed_pixels.h"

namespace {

// A damaged file can repeat a warning per block; a few distinct ones say it.
constexpr size_t kMaxWarnings = 8;

struct JpegErrorManager {
    jpeg_error_mgr pub;  // first: the library hands its handlers a pointer to it
    jmp_buf setjmpBuffer;
    CRasterImage* image;
    bool dataEnded;  // the source ran dry; the rest of the frame would be made up
    // A decode's limits, and the bytes it holds once the library keeps every
    // coefficient of the frame (a file of several scans).
    const LoadOptions* options;
    uint64_t wholeFrameBytes;
};

JpegErrorManager& ManagerOf(j_common_ptr cinfo) {
    return *reinterpret_cast<JpegErrorManager*>(cinfo->err);
}

// A failed write leaves errno; the library's own text only guesses the cause.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    const int error = errno;
    JpegErrorManager& manager = ManagerOf(cinfo);
    if (cinfo->err->msg_code == JERR_FILE_WRITE && error != 0) {
        manager.image->SetErrorFromErrno(error);
    } else if (cinfo->err->msg_code == JERR_NO_BACKING_STORE && manager.options != nullptr &&
               !FitsMemoryLimit(*manager.image, *manager.options, manager.wholeFrameBytes)) {
        // The library ran into the memory limit it was given; the text says so.
    } else {
        char message[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, message);
        manager.image->SetErrorText(message);
    }
    std::longjmp(manager.setjmpBuffer, 1);
}

// Warnings go to the image, each text once; trace messages are dropped, and
// so is the marker the source puts where the data ran out, which the end of
// the data already says.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) {
        return;
    }
    JpegErrorManager& manager = ManagerOf(cinfo);
    ++cinfo->err->num_warnings;
    if (cinfo->err->msg_code == JWRN_HIT_MARKER && manager.dataEnded) {
        return;
    }
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
        manager.dataEnded = true;
    }
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    std::vector<std::string>& warnings = manager.image->m_warnings;
    if (warnings.size() < kMaxWarnings &&
        std::find(warnings.begin(), warnings.end(), message) == warnings.end()) {
        warnings.emplace_back(message);
    }
}

void JpegOutputMessage(j_common_ptr cinfo) {
    JpegEmitMessage(cinfo, -1);
}

// Error and warning handlers that report to image instead of standard error.
void UseImageHandlers(JpegErrorManager& manager, CRasterImage& image) {
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = JpegErrorExit;
    manager.pub.emit_message = JpegEmitMessage;
    manager.pub.output_message = JpegOutputMessage;
    manager.image = &image;
    manager.dataEnded = false;
    manager.options = nullptr;
    manager.wholeFrameBytes = 0;
}

// How decoded scanlines map to block rows.
enum class PixelLayout { kGrey, kRgb, kCmyk, kInvertedCmyk, kRefused };

// Read after jpeg_read_header, with the library's default output colour space.
PixelLayout LayoutOf(const jpeg_decompress_struct& cinfo) {
    if (cinfo.num_components == 1 && cinfo.out_color_space == JCS_GRAYSCALE) {
        return PixelLayout::kGrey;
    }
    if (cinfo.num_components == 3 && cinfo.out_color_space == JCS_RGB) {
        return PixelLayout::kRgb;
    }
    if (cinfo.num_components == 4 && cinfo.out_color_space == JCS_CMYK) {
        // Adobe's writers store CMYK (and YCCK's K) inverted, and mark the
        // file with their APP14 segment.
        return cinfo.saw_Adobe_marker ? PixelLayout::kInvertedCmyk : PixelLayout::kCmyk;
    }
    return PixelLayout::kRefused;
}

uint8_t Scale(unsigned a, unsigned b) {
    return static_cast<uint8_t>((a * b + 127) / 255);
}

// One CMYK scanline of `width` pixels into a 24-bit block row of the same
// width (which Create sized for it), as blue, green, red.
void StoreCmykScanline(const JSAMPLE* in, uint8_t* row, JDIMENSION width, bool inverted) {
    const unsigned flip = inverted ? 0 : 255;
    for (JDIMENSION x = 0; x < width; ++x, in += 4, row += 3) {
        const unsigned k = in[3] ^ flip;
        row[0] = Scale(in[2] ^ flip, k);
        row[1] = Scale(in[1] ^ flip, k);
        row[2] = Scale(in[0] ^ flip, k);
    }
}

// Decodes at 1/8, 1/4 or 1/2 when both sides stay at least the caller's
// smallest acceptable size; libjpeg rounds a scaled side up, never below it.
void ChooseScale(jpeg_decompress_struct& cinfo, const DecodeSize& wanted) {
    if (wanted.minWidth <= 0 || wanted.minHeight <= 0) {
        return;
    }
    for (unsigned denom = 8; denom >= 2; denom /= 2) {
        if (int64_t{cinfo.image_width} >= int64_t{wanted.minWidth} * denom &&
            int64_t{cinfo.image_height} >= int64_t{wanted.minHeight} * denom) {
            cinfo.scale_num = 1;
            cinfo.scale_denom = denom;
            return;
        }
    }
}

// Whether only the pixels of the caller's stretch are kept: it asks for one
// no larger on either side than the full-size picture.
bool Picks(const jpeg_decompress_struct& cinfo, const DecodeSize& wanted) {
    return cinfo.scale_num == cinfo.scale_denom && wanted.pickWidth >= 1 &&
           JDIMENSION(wanted.pickWidth) <= cinfo.image_width && wanted.pickHeight >= 1 &&
           JDIMENSION(wanted.pickHeight) <= cinfo.image_height;
}

// What the library holds for the frame: in a file of several scans (every
// progressive one) each component's coefficients, 2 bytes each, in whole
// blocks of its sampling factors, besides the rows of a few block rows.
// Read after jpeg_calc_output_dimensions.
uint64_t LibraryBytes(const jpeg_decompress_struct& cinfo, bool wholeFrame) {
    const uint64_t rows =
        BytesOf(uint64_t{cinfo.output_width} * 4, uint64_t(cinfo.max_v_samp_factor) * DCTSIZE * 4);
    if (!wholeFrame) {
        return rows;
    }
    uint64_t bytes = rows;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& c = cinfo.comp_info[i];
        const uint64_t h = uint64_t(std::max(c.h_samp_factor, 1));
        const uint64_t v = uint64_t(std::max(c.v_samp_factor, 1));
        const uint64_t across = (uint64_t{c.width_in_blocks} + h - 1) / h * h;
        const uint64_t down = (uint64_t{c.height_in_blocks} + v - 1) / v * v;
        const uint64_t component = BytesOf(BytesOf(across, down), DCTSIZE2 * sizeof(JCOEF));
        bytes = component > UINT64_MAX - bytes ? UINT64_MAX : bytes + component;
    }
    return bytes;
}

// The pixels of a decoded row that the stretch takes, by byte offset.
void PickPixels(const JSAMPLE* row, const JDIMENSION* offsets, int32_t count, int pixelBytes,
                uint8_t* out) {
    for (int32_t x = 0; x < count; ++x, out += pixelBytes) {
        std::memcpy(out, row + offsets[x], size_t(pixelBytes));
    }
}

// APP1 carries EXIF (and XMP, which is not kept); APP2 the ICC profile. A
// segment holds at most 65533 bytes, so the saved markers never outgrow the
// file.
constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr unsigned kMaxSegmentBytes = 0xFFFF;

// Takes the first EXIF segment and its orientation, as far as they are
// wanted. Calls no library function, so no error jump can pass through it.
void KeepExif(const jpeg_decompress_struct& cinfo, const LoadOptions& options,
              CRasterImage& image) {
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr;
         marker = marker->next) {
        if (marker->marker == kExifMarker && IsExifBlock(marker->data, marker->data_length)) {
            try {
                image.m_orientation = ExifOrientation(marker->data, marker->data_length);
                if (options.wantMetadata) {
                    image.m_exif.assign(marker->data, marker->data + marker->data_length);
                }
            } catch (const std::bad_alloc&) {
                image.m_exif.clear();  // metadata is the first thing to give up
            }
            return;
        }
    }
}

// A profile whose header gives another size than its length, or that is
// larger than a reader is expected to take, is left out with a warning, as
// libpng leaves it out of a PNG.
constexpr size_t kMaxSavedProfileBytes = size_t{4} << 20;

bool IsSaneProfile(const std::vector<uint8_t>& profile, std::vector<std::string>* warnings) {
    const char* problem = nullptr;
    if (profile.size() > kMaxSavedProfileBytes) {
        problem = "ICC profile not kept: larger than 4 MiB";
    } else if (profile.size() < 4 || ((uint32_t{profile[0]} << 24) | (uint32_t{profile[1]} << 16) |
                                      (uint32_t{profile[2]} << 8) | profile[3]) != profile.size()) {
        problem = "ICC profile not kept: its header gives another size than its length";
    }
    if (problem != nullptr) {
        warnings->emplace_back(problem);
    }
    return problem == nullptr;
}

// Takes the profile that jpeg_read_icc_profile assembled and frees it.
void KeepIccProfile(JOCTET* profile, unsigned length, CRasterImage& image) {
    try {
        if (length <= kMaxIccProfileBytes) {
            image.m_iccProfile.assign(profile, profile + length);
        }
    } catch (const std::bad_alloc&) {
        image.m_iccProfile.clear();
    }
    std::free(profile);
}

}  // namespace

bool CRasterImageJPG::LoadFile(const char* path, const LoadOptions& options) {
    FILE* stream = std::fopen(UsePath(path), "rb");
    if (stream == nullptr) {
        return false;
    }
    return Decode(stream, options);
}

bool CRasterImageJPG::Decode(FILE* stream, const LoadOptions& options) {
    // The error exit jumps back here over library frames only. Everything
    // this function holds is plain data declared before setjmp; nothing read
    // after the jump changes in between except the library's own record.
    jpeg_decompress_struct cinfo{};
    JpegErrorManager jerr{};
    UseImageHandlers(jerr, *this);
    jerr.options = &options;
    cinfo.err = &jerr.pub;
    JOCTET* iccProfile = nullptr;
    unsigned iccLength = 0;
    DecodeSize wanted{};
    CmykToSrgb* volatile cmykConversion = nullptr;
    if (setjmp(jerr.setjmpBuffer) != 0) {
        CloseCmykToSrgb(cmykConversion);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(stream);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, stream);
    // The EXIF block carries the orientation, which metadata kept must match.
    if (options.wantOrientation || options.wantMetadata) {
        jpeg_save_markers(&cinfo, kExifMarker, kMaxSegmentBytes);
    }
    if (options.wantMetadata) {
        jpeg_save_markers(&cinfo, kIccMarker, kMaxSegmentBytes);
    }
    jpeg_read_header(&cinfo, TRUE);
    KeepExif(cinfo, options, *this);
    // The profile is handed over before the next library call, so no error
    // jump can leave it allocated.
    if (options.wantMetadata && jpeg_read_icc_profile(&cinfo, &iccProfile, &iccLength)) {
        KeepIccProfile(iccProfile, iccLength, *this);
    }
    if (options.metadataOnly) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(stream);
        return true;
    }

    const PixelLayout layout = LayoutOf(cinfo);
    const bool cmyk = layout == PixelLayout::kCmyk || layout == PixelLayout::kInvertedCmyk;
    if (cmyk && options.cmykToSrgb && !m_iccProfile.empty()) {
        cmykConversion = OpenCmykToSrgb(m_iccProfile, layout == PixelLayout::kInvertedCmyk);
    }
    // Grey and colour rows go from the library straight into the block,
    // colour in the block's blue-green-red order; CMYK goes through a buffer.
    const bool direct = layout == PixelLayout::kGrey || layout == PixelLayout::kRgb;
    if (layout == PixelLayout::kRgb) {
        cinfo.out_color_space = JCS_EXT_BGR;
    }
    if (options.pickSize) {
        // Sides of a JPEG frame are below 65536, so they fit in int32_t.
        wanted = options.pickSize(static_cast<int32_t>(cinfo.image_width),
                                  static_cast<int32_t>(cinfo.image_height), m_orientation);
    }
    ChooseScale(cinfo, wanted);
    const bool picking = Picks(cinfo, wanted);
    bool decoded = false;
    if (layout == PixelLayout::kRefused) {
        SetErrorText("JPEG colour layout is not supported");
    } else if (FitsDecodeLimit(*this, options, cinfo.image_width, cinfo.image_height)) {
        jpeg_calc_output_dimensions(&cinfo);
        const int32_t keptWidth =
            picking ? wanted.pickWidth : static_cast<int32_t>(cinfo.output_width);
        const int32_t keptHeight =
            picking ? wanted.pickHeight : static_cast<int32_t>(cinfo.output_height);
        const uint16_t bitCount = layout == PixelLayout::kGrey ? 8 : 24;
        const uint64_t blockBytes = BlockBytes(uint64_t(keptWidth), uint64_t(keptHeight), bitCount);
        jerr.wholeFrameBytes = blockBytes + LibraryBytes(cinfo, true);
        if (FitsMemoryLimit(*this, options,
                            blockBytes + LibraryBytes(cinfo, cinfo.progressive_mode != 0))) {
            // What is left for the library; a sequential file that turns out
            // to hold several scans meets this when it lays out its
            // coefficients, and has no backing store to spill to.
            if (options.maxMemory != 0) {
                // 0 would mean no limit at all.
                cinfo.mem->max_memory_to_use = static_cast<long>(
                    std::clamp<uint64_t>(options.maxMemory - blockBytes, 1, LONG_MAX));
            }
            jpeg_start_decompress(&cinfo);
            decoded =
                CreateForFile(keptWidth, keptHeight, bitCount, BlockFill::kPixelsUnset) != nullptr;
        }
    }
    if (decoded) {
        if (layout == PixelLayout::kGrey) {
            SetGreyPalette();
        }
        jpeg_common_struct* const common = reinterpret_cast<j_common_ptr>(&cinfo);
        const auto fullHeight = static_cast<int32_t>(cinfo.output_height);
        const int pixelBytes = layout == PixelLayout::kGrey ? 1 : 3;
        // Picked CMYK rows turn blue-green-red in a second buffer row first.
        const bool viaBuffer = picking || !direct;
        JSAMPARRAY buffer =
            viaBuffer ? (*cinfo.mem->alloc_sarray)(
                            common, JPOOL_IMAGE,
                            cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components),
                            picking && cmyk ? 2 : 1)
                      : nullptr;
        JDIMENSION* offsets = nullptr;
        const int32_t keptWidth = m_header.biWidth;
        const int32_t keptHeight = m_header.biHeight;
        if (picking) {
            // keptWidth <= output_width < 2^16, so the table is small and
            // every offset fits.
            offsets = static_cast<JDIMENSION*>((*cinfo.mem->alloc_small)(
                common, JPOOL_IMAGE, size_t(keptWidth) * sizeof(JDIMENSION)));
            for (int32_t x = 0; x < keptWidth; ++x) {
                offsets[x] = JDIMENSION(StretchSource(x, keptWidth, int32_t(cinfo.output_width)) *
                                        pixelBytes);
            }
        }
        // Scanlines come in groups decoded together; once the data has run
        // out, the group under way is the last that holds any of it.
        const auto groupRows =
            static_cast<JDIMENSION>(cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size);
        // The first scanline is the top row: the last one in the block.
        int32_t y = m_header.biHeight - 1;
        while (cinfo.output_scanline < cinfo.output_height &&
               !(jerr.dataEnded && cinfo.output_scanline % groupRows == 0)) {
            const auto scanline = static_cast<int32_t>(cinfo.output_scanline);
            JSAMPROW row = m_info.pBits + int64_t{std::max(y, 0)} * m_info.rowBytes;
            if (jpeg_read_scanlines(&cinfo, viaBuffer ? buffer : &row, 1) != 1) {
                break;
            }
            if (picking &&
                (y < 0 || scanline != StretchSource(keptHeight - 1 - y, keptHeight, fullHeight))) {
                continue;
            }
            JSAMPROW pixels = buffer == nullptr ? row : buffer[0];
            if (cmyk) {
                JSAMPROW bgr = picking ? buffer[1] : row;
                if (cmykConversion != nullptr) {
                    ConvertCmykRow(cmykConversion, buffer[0], bgr, cinfo.output_width);
                } else {
                    StoreCmykScanline(buffer[0], bgr, cinfo.output_width,
                                      layout == PixelLayout::kInvertedCmyk);
                }
                pixels = bgr;
            }
            if (picking) {
                PickPixels(pixels, offsets, keptWidth, pixelBytes, row);
            }
            --y;
        }
        // Rows the data never reached stay blank; the warning that says so
        // takes the place of the library's end of the data.
        if (cinfo.output_scanline < cinfo.output_height) {
            const std::string_view ended = cinfo.err->jpeg_message_table[JWRN_JPEG_EOF];
            std::erase(m_warnings, ended);
            WarnCutShort(cinfo.output_scanline, cinfo.output_height);
        }
        if (y >= 0) {
            std::memset(m_info.pBits, 0, size_t(y + 1) * size_t(m_info.rowBytes));
        }
        // Fails through the error exit when scanlines are missing, so a file
        // cut short skips it.
        if (cinfo.output_scanline == cinfo.output_height) {
            jpeg_finish_decompress(&cinfo);
        }
    }
    if (cmykConversion != nullptr) {
        CloseCmykToSrgb(cmykConversion);
        m_iccProfile.clear();  // the pixels are sRGB now, which untagged means
    }
    jpeg_destroy_decompress(&cinfo);
    std::fclose(stream);
    return decoded;
}

bool CRasterImageJPG::CanSave() {
    if (!IsValid()) {
        SetErrorText(kEmptyImage);
        return false;
    }
    return true;
}

bool CRasterImageJPG::SaveFile(const char* path) {
    if (!CanSave()) {
        return false;
    }
    FILE* file = std::fopen(UsePath(path), "wb");
    return file != nullptr && Encode(file);
}

bool CRasterImageJPG::Encode(FILE* stream) {
    if (!CanSave()) {
        std::fclose(stream);
        return false;
    }
    const int32_t width = m_header.biWidth;
    const bool indexed = GetPalette() != nullptr;
    const bool keepProfile = !m_iccProfile.empty() && IsSaneProfile(m_iccProfile, &m_warnings);

    // As in Decode: the error exit (a side above the library's limit, a
    // failed write) jumps back over library frames only, and every C++ object
    // of this function is declared above.
    jpeg_compress_struct cinfo{};
    JpegErrorManager jerr{};
    UseImageHandlers(jerr, *this);
    cinfo.err = &jerr.pub;
    if (setjmp(jerr.setjmpBuffer) != 0) {
        jpeg_destroy_compress(&cinfo);
        std::fclose(stream);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, stream);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(m_header.biHeight);
    cinfo.input_components = 3;
    // True-colour rows go to the library as they are held, blue first.
    cinfo.in_color_space = indexed ? JCS_RGB : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, m_info.jpegQuality, TRUE);
    if (m_info.jpegProgressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (!m_exif.empty() && m_exif.size() <= kMaxExifBytes) {
        jpeg_write_marker(&cinfo, kExifMarker, m_exif.data(), static_cast<unsigned>(m_exif.size()));
    }
    if (keepProfile) {
        jpeg_write_icc_profile(&cinfo, m_iccProfile.data(),
                               static_cast<unsigned>(m_iccProfile.size()));
    }

    JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, static_cast<JDIMENSION>(width) * 3, 1);
    JSAMPLE* scanline = buffer[0];
    uint8_t* row = m_info.pBits + int64_t{m_header.biHeight - 1} * m_info.rowBytes;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW written = row;
        if (indexed) {
            for (int32_t x = 0; x < width; ++x) {
                GetPaletteColor(GetPackedIndex(row, uint32_t(x), m_header.biBitCount),
                                &scanline[3 * x], &scanline[3 * x + 1], &scanline[3 * x + 2]);
            }
            written = scanline;
        }
        jpeg_write_scanlines(&cinfo, &written, 1);
        if (row != m_info.pBits) {
            row -= m_info.rowBytes;
        }
    }
    // Flushes the library's buffer and checks the stream's error flag.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return CloseSavedStream(*this, stream, true);
}
