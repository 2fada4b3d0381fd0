// What every fuzz target shares: the input's last kPlanBytes choose how it is
// loaded and what a run would do with it next (the load options, turning it
// upright, carrying its metadata, fitting with either filter, encoding to the
// result types of the format table); the bytes before them are the file. An
// input of all zero plan bytes is decoded with the default options (the older
// formats included) and, but in a load-only program, written back by its own
// codec, as a plain load. Each target is linked into three programs
// (fuzz/CMakeLists.txt); kFuzzRun says which this is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "convert/result_writer.h"
#include "image/dib_surface.h"
#include "image/format_table.h"
#include "image/load_options.h"
#include "image/metadata.h"
#include "image/orientation.h"
#include "image/raster_image.h"
#include "image/resample.h"

constexpr size_t kPlanBytes = 4;

enum class FuzzRun : uint8_t {
    // <name>_fuzzer: the load alone, so that every second goes to the reader,
    // where hostile bytes do their harm; a load takes microseconds where the
    // rest of a run takes milliseconds.
    kLoad,
    // <name>_convert_fuzzer: the plan's whole run, encoding to the one result
    // type that the plan picks.
    kConvert,
    // <name>_fuzz_replay: the plan's whole run, encoding to every result type.
    kReplay,
};
extern const FuzzRun kFuzzRun;

// What the plan bytes ask: byte 0 holds the flags, bytes 1 and 2 a width and
// a height from 1 to 256, byte 3 a grey level for the background; without
// kBackground an odd byte 3 asks to keep alpha (all eight flag bits are
// taken, and the grey means nothing there). Byte 3 above its lowest bit also
// picks the result type that kEncode encodes to in a converting program.
struct FuzzPlan {
    enum Flag : uint8_t {
        kPick = 0x01,        // ask a decoder for a nearest-pixel stretch
        kShrink = 0x02,      // ask a decoder to shrink; fit with the smooth filter
        kOrient = 0x04,      // turn the picture upright
        kMetadata = 0x08,    // carry the metadata into the results
        kBackground = 0x10,  // composite transparent pixels onto a grey
        kFit = 0x20,         // fit into the size
        kNoMetadata = 0x40,  // read neither orientation nor metadata
        kEncode = 0x80,      // encode to the picked result type, or every one
    };
    uint8_t flags = 0;
    int32_t width = 1;
    int32_t height = 1;
    uint8_t grey = 0;

    bool Has(Flag flag) const { return (flags & flag) != 0; }
};

// Splits the input into the file and its plan; an input shorter than the
// plan is all file, with the plain plan.
inline size_t TakePlan(const uint8_t* data, size_t size, FuzzPlan* plan) {
    if (size < kPlanBytes) {
        return size;
    }
    const uint8_t* bytes = data + size - kPlanBytes;
    plan->flags = bytes[0];
    plan->width = int32_t{bytes[1]} + 1;
    plan->height = int32_t{bytes[2]} + 1;
    plan->grey = bytes[3];
    return size - kPlanBytes;
}

// The load options the plan asks for, with the default limits when seeds are
// replayed. The older formats are always asked for: without them a decoder
// only refuses sooner.
inline LoadOptions OptionsOf(const FuzzPlan& plan) {
    LoadOptions options;
    if (kFuzzRun != FuzzRun::kReplay) {
        // A few header bytes claim hundreds of megapixels, and clearing such a
        // block took most of a load-only program's time; a WebP animation on a
        // 62-megapixel canvas took 9 s a run, past the fuzzers' timeout. A
        // missed limit still lets through a claim past the default ones, which
        // fails the program (fuzz_limits.cpp).
        options.maxPixels = uint64_t{4} << 20;
        options.maxMemory = uint64_t{64} << 20;
    }
    options.allFormats = true;
    if (plan.Has(FuzzPlan::kPick) || plan.Has(FuzzPlan::kShrink)) {
        options.pickSize = [plan](int32_t, int32_t, uint16_t) {
            DecodeSize wanted{};
            if (plan.Has(FuzzPlan::kShrink)) {
                wanted.minWidth = plan.width;
                wanted.minHeight = plan.height;
            }
            if (plan.Has(FuzzPlan::kPick)) {
                wanted.pickWidth = plan.width;
                wanted.pickHeight = plan.height;
            }
            return wanted;
        };
    }
    options.wantOrientation = options.wantMetadata = !plan.Has(FuzzPlan::kNoMetadata);
    options.hasBackground = plan.Has(FuzzPlan::kBackground);
    options.background = plan.grey * 0x010101u;
    options.keepAlpha = !plan.Has(FuzzPlan::kBackground) && (plan.grey & 1) != 0;
    return options;
}

// The bytes as a FILE opened for reading; null when the C library refuses
// (an empty input, for one).
inline FILE* OpenBytes(const uint8_t* data, size_t size) {
    // "rb" never writes through the buffer, so dropping const is safe.
    return size == 0 ? nullptr : fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

// Pictures up to this size are written back. A few bytes can claim a frame
// of hundreds of megapixels that the decoder lays out blank in no time;
// encoding all of it would only time the encoder, not test the decoder.
constexpr uint64_t kWriteBackPixels = uint64_t{16} << 20;
// Pictures up to this size are also fitted and encoded.
constexpr uint64_t kSmallPixels = uint64_t{1} << 18;
// What each type encodes is at most this many pixels: the AVIF and JPEG XL
// encoders take tens of milliseconds even for a picture of this size.
constexpr uint64_t kEncodePixels = uint64_t{1} << 14;

inline uint64_t PixelsOf(const CRasterImage& image) {
    return uint64_t(image.m_header.biWidth) * uint64_t(image.m_header.biHeight);
}

// Writes a decoded image out again, which walks every byte of the block the
// decoder laid out; a read-only codec has no writer to do it.
template <class Codec>
void WriteBack(Codec& image) {
    if constexpr (requires { image.SaveFile(""); }) {
        if (PixelsOf(image) <= kWriteBackPixels) {
            image.SaveFile("/dev/null");
        }
    }
}

// A copy of the picture's top rows, as many as hold at most kEncodePixels,
// with its palette, alpha and metadata; false when one row holds more. The
// block's rows run bottom-up, so the top rows and their alpha are its last
// bytes.
inline bool CopyTopRows(const CRasterImage& image, CRasterImage* top) {
    const int32_t width = image.m_header.biWidth;
    const int32_t rows = int32_t(
        std::min<uint64_t>(kEncodePixels / uint64_t(width), uint64_t(image.m_header.biHeight)));
    if (rows == 0 || top->Create(width, rows, image.m_header.biBitCount) == nullptr) {
        return false;
    }
    top->SetPaletteQuads(image.GetPalette(), int32_t(image.m_header.biClrUsed));
    const size_t rowBytes = size_t(image.m_info.rowBytes);
    std::memcpy(top->GetBits(), image.GetBits() + size_t(image.m_header.biHeight - rows) * rowBytes,
                size_t(rows) * rowBytes);
    // Alpha that does not fit is copied whole, for the encoders to refuse.
    if (image.m_header.biBitCount <= 8 || !image.AlphaFits()) {
        top->m_alpha = image.m_alpha;
    } else if (image.HasAlpha()) {
        top->m_alpha.assign(image.m_alpha.end() - ptrdiff_t(rows) * width, image.m_alpha.end());
    }
    top->m_info.transparentIndex = image.m_info.transparentIndex;
    top->m_orientation = image.m_orientation;
    top->m_exif = image.m_exif;
    top->m_iccProfile = image.m_iccProfile;
    return true;
}

// Encodes the image, or its top rows when it is larger, as the result type
// the plan picks, or in a replay as each result type of the format table,
// each with the source's metadata when the plan keeps it. One type per run:
// under AddressSanitizer the JPEG XL encoder takes a tenth of a second
// whatever the size, nearly all the time of every type together.
inline void EncodeResults(const CRasterImage& source, const CRasterImage& result,
                          const FuzzPlan& plan) {
    CRasterImage encoded;
    if (!CopyTopRows(result, &encoded)) {
        return;
    }
    std::vector<const FormatInfo*> types = ResultTypes();
    if (kFuzzRun != FuzzRun::kReplay) {
        types = {types[size_t(plan.grey >> 1) % types.size()]};
    }
    for (const FormatInfo* type : types) {
        std::vector<std::string> warnings;
        if (plan.Has(FuzzPlan::kMetadata)) {
            // The GPS drop rides on another bit: all eight are taken.
            CarryMetadata(source, encoded, type->code, plan.Has(FuzzPlan::kOrient), &warnings);
        }
        CEncodedFile file;
        std::string reason;
        EncodeResult(encoded, type->code, &file, &reason);
    }
}

// The rest of a run after the load, on a small picture: upright, fitted by
// the plan's filter, encoded.
inline void FollowPlan(CRasterImage& image, const FuzzPlan& plan) {
    if (PixelsOf(image) > kSmallPixels) {
        return;
    }
    if (plan.Has(FuzzPlan::kOrient) && !ApplyOrientation(image)) {
        return;
    }
    if (plan.Has(FuzzPlan::kFit)) {
        CDibSurface surface(plan.width, plan.height);
        if (!surface.IsCreated()) {
            return;
        }
        std::vector<uint8_t> alpha(image.HasAlpha() ? size_t(plan.width) * size_t(plan.height) : 0);
        const bool painted =
            plan.Has(FuzzPlan::kShrink)
                ? ResampleInto(image, surface.GetBits(), surface.GetRowBytes(), plan.width,
                               plan.height, alpha.empty() ? nullptr : alpha.data(), plan.width)
                : image.Draw(surface.GetContext(), 0, 0, plan.width, plan.height);
        CRasterImage fitted(surface.GetBitmap());
        if (plan.Has(FuzzPlan::kShrink)) {
            fitted.m_alpha = std::move(alpha);
        }
        if (painted && plan.Has(FuzzPlan::kEncode)) {
            EncodeResults(image, fitted, plan);
        }
        return;
    }
    if (plan.Has(FuzzPlan::kEncode)) {
        EncodeResults(image, image, plan);
    }
}

// What follows a successful load but in a load-only program: the write-back
// and the rest of the plan.
template <class Codec>
void AfterLoad(Codec& image, const FuzzPlan& plan) {
    if (kFuzzRun != FuzzRun::kLoad) {
        WriteBack(image);
        FollowPlan(image, plan);
    }
}

// Decodes the bytes with one codec as the plan asks and carries on with it.
template <class Codec>
int FuzzDecode(const uint8_t* data, size_t size) {
    FuzzPlan plan;
    const size_t fileBytes = TakePlan(data, size, &plan);
    FILE* stream = OpenBytes(data, fileBytes);
    if (stream == nullptr) {
        return 0;
    }
    Codec image;
    if (image.Decode(stream, OptionsOf(plan))) {
        AfterLoad(image, plan);
    }
    return 0;
}
