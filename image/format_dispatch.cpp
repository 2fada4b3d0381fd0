// The format table (format_table.h) and Load, Save and Encode through it: one
// row per format code holds the format's facts and its codec's entry points,
// found by one lookup. A short-lived codec object on the stack does the work;
// Load moves the block in and out by Transfer, Save and Encode lend it by
// ShareFrom. The reason for a failure and the warnings of the call come back
// with it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "codecs/avif.h"
#include "codecs/bmp.h"
#include "codecs/gif.h"
#include "codecs/heif.h"
#include "codecs/ico.h"
#include "codecs/jpeg.h"
#include "codecs/jxl.h"
#include "codecs/png.h"
#include "codecs/raw.h"
#include "codecs/tiff.h"
#include "codecs/tiff_deflate.h"
#include "codecs/webp.h"
#include "image/format_table.h"
#include "image/raster_image.h"

namespace {

using LoadEntryPoint = bool (*)(CRasterImage& image, const char* path, const LoadOptions& options);
using EntryPoint = bool (*)(CRasterImage& image, const char* path);
using StreamEntryPoint = bool (*)(CRasterImage& image, FILE* stream);

// The entry points are null where the codec lacks them: a codec without
// SaveFile (and Encode) makes a read-only format, one without LoadFile a
// write-only one, and one with SaveFile alone writes only by name.
struct FormatRow {
    FormatInfo info;
    LoadEntryPoint load;
    EntryPoint save;
    StreamEntryPoint encode;
    bool readsExif;  // the codec reads an EXIF block and can stop after it
};

void CopyErrorText(CRasterImage& to, const CRasterImage& from) {
    std::memcpy(to.m_info.errorText, from.m_info.errorText, sizeof to.m_info.errorText);
}

// A failed load has no second Transfer, so a half-decoded picture goes away with the codec and the
// image gets just the warnings, the error text and m_refusedWithoutAllFormats.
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
    image.m_refusedWithoutAllFormats = codec.m_refusedWithoutAllFormats;
    return false;
}

// The codec borrows the image's block, so there is nothing to hand back but the messages. The
// error text is copied whether or not SaveFile succeeded, unlike in LoadThrough, which copies it
// after a failure.
template <class Codec>
bool SaveThrough(CRasterImage& image, const char* path) {
    Codec codec;
    codec.ShareFrom(&image);
    const bool saved = codec.SaveFile(path);
    CopyErrorText(image, codec);
    image.m_warnings = std::move(codec.m_warnings);
    return saved;
}

// Works as SaveThrough does, on an open stream. Neither this function nor CRasterImage::Encode
// closes the stream once the codec has been called.
template <class Codec>
bool EncodeThrough(CRasterImage& image, FILE* stream) {
    Codec codec;
    codec.ShareFrom(&image);
    const bool encoded = codec.Encode(stream);
    CopyErrorText(image, codec);
    image.m_warnings = std::move(codec.m_warnings);
    return encoded;
}

// A codec that reads an EXIF block says so with kReadsExif.
template <class Codec>
concept ReadsExif = Codec::kReadsExif;

// Fills the entry points a codec has by asking the compiler whether the call would be valid. The
// calls in the requires clauses are checked for type and not run. A codec that gains a SaveFile
// taking a path therefore gets its save pointer without a change to the table.
template <class Codec>
constexpr FormatRow Row(const FormatInfo& info) {
    // A codec with no kReadsExif member makes the concept false instead of stopping the build, so
    // such a codec needs no declaration.
    FormatRow row{info, nullptr, nullptr, nullptr, ReadsExif<Codec>};
    if constexpr (requires(Codec codec, const LoadOptions& options) {
                      codec.LoadFile("", options);
                  }) {
        row.load = &LoadThrough<Codec>;
    }
    if constexpr (requires(Codec codec) { codec.SaveFile(""); }) {
        row.save = &SaveThrough<Codec>;
    }
    if constexpr (requires(Codec codec, FILE * stream) { codec.Encode(stream); }) {
        row.encode = &EncodeThrough<Codec>;
    }
    return row;
}

// A field left out keeps its FormatInfo default: the ICO row has neither scan nor typeNames, so no
// scan queues it and it is not a result type. Two rows share the extension "tif", one for reading
// and the last for results, and the lookups tell them apart by scan and typeNames. The camera RAW
// row fills all 25 extension slots, so one more there needs a larger array.
constexpr FormatRow kFormats[] = {
    Row<CRasterImageBMP>({.code = FORMAT_BMP,
                          .name = "BMP",
                          .extensions = {"bmp"},
                          .scan = ScanKind::kByDefault,
                          .typeNames = {"bmp"},
                          .basicType = true}),
    Row<CRasterImageJPG>({.code = FORMAT_JPG,
                          .name = "JPEG",
                          .extensions = {"jpg", "jpeg"},
                          .scan = ScanKind::kByDefault,
                          .typeNames = {"jpeg", "jpg"},
                          .basicType = true,
                          .keepsProfile = true,
                          .keepsExif = true,
                          .depth = ResultDepth::k24BitOnly,
                          .takesQuality = true}),
    Row<CRasterImageGIF>({.code = FORMAT_GIF,
                          .name = "GIF",
                          .extensions = {"gif"},
                          .scan = ScanKind::kByDefault,
                          .typeNames = {"gif"},
                          .basicType = true,
                          .depth = ResultDepth::kPaletteOnly}),
    Row<CRasterImagePNG>({.code = FORMAT_PNG,
                          .name = "PNG",
                          .extensions = {"png"},
                          .scan = ScanKind::kByDefault,
                          .typeNames = {"png"},
                          .basicType = true,
                          .keepsAlpha = true,
                          .keepsProfile = true}),
    Row<CRasterImageICO>({.code = FORMAT_ICO, .name = "ICO", .extensions = {"ico"}}),
    // Read by name only; results of a TIFF source are written by the TIFF
    // result type below.
    Row<CRasterImageTIF>({.code = FORMAT_TIF,
                          .name = "TIFF",
                          .extensions = {"tif", "tiff"},
                          .scan = ScanKind::kByDefault}),
    Row<CRasterImageHEIF>({.code = FORMAT_HEIF,
                           .name = "HEIF",
                           .extensions = {"heic", "heif"},
                           .scan = ScanKind::kAllFormats}),
    Row<CRasterImageWEBP>({.code = FORMAT_WEBP,
                           .name = "WebP",
                           .extensions = {"webp"},
                           .scan = ScanKind::kAllFormats,
                           .typeNames = {"webp"},
                           .keepsAlpha = true,
                           .keepsProfile = true,
                           .keepsExif = true,
                           .depth = ResultDepth::k24BitOnly,
                           .takesQuality = true,
                           .lossless = true}),
    Row<CRasterImageAVIF>({.code = FORMAT_AVIF,
                           .name = "AVIF",
                           .extensions = {"avif"},
                           .scan = ScanKind::kAllFormats,
                           .typeNames = {"avif"},
                           .keepsAlpha = true,
                           .keepsProfile = true,
                           .keepsExif = true,
                           .depth = ResultDepth::k24BitOnly,
                           .takesQuality = true}),
    Row<CRasterImageJXL>({.code = FORMAT_JXL,
                          .name = "JPEG XL",
                          .extensions = {"jxl"},
                          .scan = ScanKind::kAllFormats,
                          .typeNames = {"jxl"},
                          .keepsAlpha = true,
                          .keepsProfile = true,
                          .keepsExif = true,
                          .depth = ResultDepth::k24BitOnly,
                          .takesQuality = true,
                          .lossless = true}),
    // What LibRaw develops, by the extensions cameras give their files.
    Row<CRasterImageRAW>(
        {.code = FORMAT_RAW,
         .name = "camera RAW",
         .extensions = {"cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf",
                        "orf", "rw2", "pef", "dng", "srw", "x3f", "mrw", "3fr", "erf",
                        "kdc", "dcr", "mef", "mos", "raw", "rwl", "iiq"},
         .scan = ScanKind::kAllFormats}),
    Row<CRasterImageTIFDeflate>({.code = FORMAT_TIF_DEFLATE,
                                 .name = "TIFF",
                                 .extensions = {"tif"},
                                 .typeNames = {"tiff", "tif"},
                                 .keepsProfile = true,
                                 .depth = ResultDepth::k24BitOnly}),
};

// The facts of every row, for the queries.
constexpr std::array<FormatInfo, std::size(kFormats)> kInfos = [] {
    // A copy of the facts alone, because a span of FormatInfo needs them side by side without the
    // entry points between. It is made at compile time and lasts for the whole program, so
    // pointers and references the queries give out stay valid.
    std::array<FormatInfo, std::size(kFormats)> infos{};
    for (size_t i = 0; i < infos.size(); ++i) {
        infos[i] = kFormats[i].info;
    }
    return infos;
}();

constexpr FormatInfo kUnknownFormat{};

const FormatRow* FindRow(ImageFormat code) {
    for (const FormatRow& row : kFormats) {
        if (row.info.code == code) {
            return &row;
        }
    }
    return nullptr;
}

// The failure of a call the row's codec has no entry point for.
bool Refuse(CRasterImage& image, const FormatRow& row, const char* done) {
    // With the camera RAW row and "written" the text is "camera RAW files are not written". The
    // temporary string lives until SetErrorText returns.
    image.SetErrorText((std::string(row.info.name) + " files are not " + done).c_str());
    return false;
}

// Folds the letters A to Z and compares other bytes as they are, whatever the locale. Texts of
// different length are unequal, so "jpe" does not match "JPEG".
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

// The state of an earlier call is reset before the lookup, so a refused load leaves no old
// warnings behind. formatCode is set there too, even for a code that has no row.
bool CRasterImage::Load(const char* path, ImageFormat format, const LoadOptions& options) {
    m_info.formatCode = format;
    m_warnings.clear();
    m_refusedWithoutAllFormats = false;
    ClearMetadata();
    const FormatRow* row = FindRow(format);
    if (row == nullptr) {
        return false;
    }
    if (row->load == nullptr) {
        return Refuse(*this, *row, "read");
    }
    // This returns before the path is used, so success here says nothing about whether the file
    // exists. It comes after the check above, so a format that cannot be read is refused even when
    // just metadata is asked for.
    if (options.metadataOnly && !row->readsExif) {
        return true;
    }
    return row->load(*this, path, options);
}

// Unlike Load it does not call ClearMetadata, so the image still has its EXIF block and profile
// when the codec writes it.
bool CRasterImage::Save(const char* path, ImageFormat format) {
    m_info.formatCode = format;
    m_warnings.clear();
    const FormatRow* row = FindRow(format);
    if (row == nullptr) {
        return false;
    }
    if (row->save == nullptr) {
        return Refuse(*this, *row, "written");
    }
    return row->save(*this, path);
}

bool CRasterImage::Encode(FILE* stream, ImageFormat format) {
    m_info.formatCode = format;
    m_warnings.clear();
    const FormatRow* row = FindRow(format);
    if (row == nullptr || row->encode == nullptr) {
        // Encode takes over the stream: with no codec to pass it to, it is closed here, and the
        // caller must not use it after that.
        std::fclose(stream);
        // A format with SaveFile but no Encode can still be written by name, so the text "files
        // are not written" would be untrue for it and is left out.
        if (row != nullptr && row->save == nullptr) {
            Refuse(*this, *row, "written");
        }
        return false;
    }
    return row->encode(*this, stream);
}

std::span<const FormatInfo> AllFormats() {
    return kInfos;
}

// The result is a reference and so needs no null check: an unknown code gives a row whose keeps
// and takes flags are all false.
const FormatInfo& GetFormatInfo(ImageFormat code) {
    for (const FormatInfo& info : kInfos) {
        if (info.code == code) {
            return info;
        }
    }
    return kUnknownFormat;
}

const FormatInfo* FindFormatByExtension(std::string_view extension) {
    if (extension.empty()) {
        return nullptr;  // not the empty slot of a row's extensions
    }
    for (const FormatInfo& info : kInfos) {
        // Rows with kNever are passed over even when they list the extension: "ico" gives null,
        // and "tif" finds the TIFF reading row and not the result row. The comparison is exact, so
        // "TIF" finds nothing.
        if (info.scan != ScanKind::kNever &&
            std::ranges::find(info.extensions, extension) != info.extensions.end()) {
            return &info;
        }
    }
    return nullptr;
}

// Only the first extension counts, so "jpg" finds JPEG and "jpeg" finds nothing. For "tif" the
// TIFF reading row is passed over, having no typeNames, and the match is FORMAT_TIF_DEFLATE.
const FormatInfo* FindResultFormat(std::string_view extension) {
    for (const FormatInfo& info : kInfos) {
        if (info.IsResultType() && info.ResultExtension() == extension) {
            return &info;
        }
    }
    return nullptr;
}

std::string_view FindResultType(std::string_view typeName) {
    for (const FormatInfo& info : kInfos) {
        for (std::string_view name : info.typeNames) {
            // Rows with one name have an empty second slot. Without the emptiness check an empty
            // typeName would match that slot of the first row and give "bmp".
            if (!name.empty() && EqualsIgnoringCase(name, typeName)) {
                return info.ResultExtension();
            }
        }
    }
    return {};
}

std::vector<const FormatInfo*> ResultTypes() {
    std::vector<const FormatInfo*> types;
    for (const FormatInfo& info : kInfos) {
        if (info.IsResultType()) {
            types.push_back(&info);
        }
    }
    return types;
}

namespace {

// "a, b" + lastJoin + "c".
std::string JoinWords(const std::vector<std::string_view>& words, std::string_view lastJoin) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            // For three words the join is ", " at i = 1 and lastJoin at i = 2; two words get
            // lastJoin alone, and a single word or an empty list gets none.
            text += i + 1 == words.size() ? lastJoin : ", ";
        }
        text += words[i];
    }
    return text;
}

// The two reading facts look at scan alone, so they hold for formats that cannot be results. The
// others also need a result type, so a flag set on a read-only row would not be listed.
bool HasFact(const FormatInfo& info, FormatFact fact) {
    switch (fact) {
        case FormatFact::kReadByDefault:
            return info.scan == ScanKind::kByDefault;
        case FormatFact::kReadWithAllFormats:
            return info.scan == ScanKind::kAllFormats;
        case FormatFact::kTakesQuality:
            return info.IsResultType() && info.takesQuality;
        case FormatFact::kLossless:
            return info.IsResultType() && info.lossless;
        case FormatFact::kKeepsAlpha:
            return info.IsResultType() && info.keepsAlpha;
        case FormatFact::kKeepsProfile:
            return info.IsResultType() && info.keepsProfile;
        case FormatFact::kKeepsExif:
            return info.IsResultType() && info.keepsExif;
    }
    return false;
}

}  // namespace

// Lists both names of a format that has two: "bmp, jpeg, jpg, gif, png, webp, avif, jxl, tiff or
// tif".
std::string ResultTypeNames() {
    std::vector<std::string_view> names;
    for (const FormatInfo* info : ResultTypes()) {
        for (std::string_view name : info->typeNames) {
            if (!name.empty()) {
                names.push_back(name);
            }
        }
    }
    return JoinWords(names, " or ");
}

std::string FormatList(FormatFact fact, FormatListBy by, std::string_view lastJoin) {
    std::vector<std::string_view> words;
    for (const FormatInfo& info : kInfos) {
        if (!HasFact(info, fact)) {
            continue;
        }
        if (by == FormatListBy::kName) {
            // Two rows are named TIFF, so a fact that both had would list the name twice without
            // this search. With kLossless and " and " the names come out as "WebP and JPEG XL".
            if (std::ranges::find(words, std::string_view(info.name)) == words.end()) {
                words.emplace_back(info.name);
            }
            continue;
        }
        for (std::string_view extension : info.extensions) {
            if (!extension.empty()) {
                words.push_back(extension);
            }
        }
    }
    return JoinWords(words, lastJoin);
}
