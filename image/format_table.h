// The format table: one row per format code with every fact the program
// needs about the format: its name in messages, the extensions the scan reads
// it by, the names `--type` takes for it and what a result in it keeps. The
// rows live in format_dispatch.cpp beside each format's codec, so Load, Save
// and Encode dispatch through the same rows. Lists made from the table keep
// its order (ResultTypes, FormatList).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/raster_image.h"

// Which scans queue the files of a format's extensions.
enum class ScanKind : uint8_t {
    kNever,
    kByDefault,
    kAllFormats,  // only with ConvertExtras::allFormats
};

// The depths a result in a format is written from.
enum class ResultDepth : uint8_t {
    kAny,
    k24BitOnly,    // no palettes, so no transparent palette colour either
    kPaletteOnly,  // 256 colours at most
};

struct FormatInfo {
    ImageFormat code = -1;
    const char* name = "image";  // in messages: "JPEG XL"
    // Lower case; a scan reads files by them, and the first is the extension
    // of a result in the format. Camera RAW files have the most.
    std::array<std::string_view, 25> extensions{};
    ScanKind scan = ScanKind::kNever;
    // What `--type` takes for the format, in the order its help lists them;
    // none for a format that is not a result type.
    std::array<std::string_view, 2> typeNames{};
    // One of the dialog's type buttons; the other result types are its
    // "Other type" choices.
    bool basicType = false;
    // What a result in the format keeps of its source; nothing for a format
    // that is not a result type.
    bool keepsAlpha = false;
    bool keepsProfile = false;  // an ICC profile of an RGB colour space
    bool keepsExif = false;
    ResultDepth depth = ResultDepth::kAny;
    // What the format's encoder takes: the 1 to 100 quality, and a mode that
    // keeps every pixel exactly.
    bool takesQuality = false;
    bool lossless = false;

    // Written as a job's result, into memory.
    bool IsResultType() const { return !typeNames[0].empty(); }
    std::string_view ResultExtension() const { return extensions[0]; }
};

// Every row, in the table's order.
std::span<const FormatInfo> AllFormats();

// The row of a format code; for an unknown code a row named "image" that is
// neither scanned nor a result type.
const FormatInfo& GetFormatInfo(ImageFormat code);

// The format a scan reads a file of this extension (lower case) as, with or
// without allFormats as its row says; null for an extension no scan reads.
const FormatInfo* FindFormatByExtension(std::string_view extension);

// The result type whose result extension this is ("jpg", "tif"); null for
// any other text.
const FormatInfo* FindResultFormat(std::string_view extension);

// The result extension of the result type a `--type` name (any letter case)
// stands for: "JPEG" gives "jpg"; empty for a name of no result type.
std::string_view FindResultType(std::string_view typeName);

// Every result type in table order.
std::vector<const FormatInfo*> ResultTypes();

// The `--type` names of the result types as a list in words, the last two
// joined by " or ".
std::string ResultTypeNames();

// A fact a format row declares, for lists made from the table.
enum class FormatFact : uint8_t {
    kReadByDefault,       // scan == ScanKind::kByDefault
    kReadWithAllFormats,  // scan == ScanKind::kAllFormats
    kTakesQuality,        // a result type whose encoder takes --quality
    kLossless,            // a result type with a lossless mode
    kKeepsAlpha,
    kKeepsProfile,
    kKeepsExif,
};

enum class FormatListBy : uint8_t { kName, kExtension };

// The rows with the fact, in table order, as words: by their names in
// messages ("JPEG, WebP, AVIF and JPEG XL"), each name once, or by every
// extension ("heic, heif, webp, avif and jxl"), the last two joined by
// `lastJoin` (" and ", " or ", or ", " for a plain list).
std::string FormatList(FormatFact fact, FormatListBy by, std::string_view lastJoin);
