#include "convert/option_table.h"

#include <cstring>

#include "convert/name_pattern.h"
#include "convert/option_values.h"
#include "convert/result_name.h"
#include "image/format_table.h"

namespace {

using Arg = OptionArgument;
using Words = std::vector<std::string>;

constexpr int32_t kMaxJobs = 1024;
constexpr int32_t kMaxNumberWidth = 9;
constexpr int32_t kMaxQuality = 100;

bool Refuse(std::string* error, const char* what, const char* value, const std::string& expected) {
    *error = std::string("invalid ") + what + " '" + value + "': expected " + expected;
    return false;
}

void AddIf(bool on, const char* word, Words& words) {
    if (on) {
        words.emplace_back(word);
    }
}

// The setters of the plain switches of ConvertExtras.
template <bool ConvertExtras::*Field>
bool SetExtra(const char*, OptionValues& values, std::string*) {
    values.settings.extras.*Field = true;
    return true;
}

constexpr char kColorExpected[] = "RRGGBB, #RRGGBB, #RGB or a colour name";

// The rows in --help order.
constexpr OptionRow kRows[] = {
    {"photo", 'P', Arg::None, nullptr,
     "photo-grade results: --auto-orient --keep-metadata\n"
     "--filter=smooth --shrink-only --fit=exact --quality=85\n"
     "--background=white (with --fill: the fill) (each can\n"
     "be overridden after it)",
     [](const char*, OptionValues& values, std::string*) {
         // Shrink-only and the fit apply only when a size is given; a fill
         // colour still takes the transparent pixels (FinishOptions).
         ConvertExtras& extras = values.settings.extras;
         extras.autoOrient = true;
         extras.keepMetadata = true;
         extras.smoothFilter = true;
         extras.shrinkOnly = true;
         extras.exactFit = true;
         extras.quality = 85;
         extras.hasBackground = true;
         extras.background = RGB(255, 255, 255);
         return true;
     },
     nullptr, true, nullptr, nullptr, DialogControl::None, nullptr, 0},
    {"all-formats", 'a', Arg::None, nullptr,
     "also convert heic, heif, webp, avif and jxl images, and\n"
     "write a resized TIFF as TIFF",
     SetExtra<&ConvertExtras::allFormats>,
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.allFormats, "--all-formats", words);
     },
     true, nullptr, "Read &all formats", DialogControl::Check, nullptr, 1117 /* IDC_ALL_FORMATS */},
    {"follow-links", 'L', Arg::None, nullptr,
     "walk links to folders out of the source folder too\n"
     "(left by default, as find leaves them); each folder\n"
     "once, and links within the source folder never (their\n"
     "folders are walked where they lie)",
     SetExtra<&ConvertExtras::followLinks>,
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.followLinks, "--follow-links", words);
     },
     true, nullptr, "Follo&w links out of the source", DialogControl::Check, nullptr,
     1123 /* IDC_FOLLOW_LINKS */},
    {"size", 's', Arg::Required, "WxH",
     "fit every image into W x H pixels, keeping proportions;\n"
     "Wx or xH fits one side only",
     [](const char* value, OptionValues& values, std::string* error) {
         if (!ParseSize(value, &values.settings)) {
             return Refuse(error, "size", value, "WxH, Wx or xH with positive whole numbers");
         }
         values.settings.resize = true;
         return true;
     },
     [](const OptionValues& values, Words& words) {
         if (values.settings.resize) {
             words.push_back("--size=" + SizeText(values.settings));
         }
     },
     true, "640x480", nullptr, DialogControl::None, nullptr, 0},
    {"fill", 'f', Arg::Optional, "COLOR",
     "with --size, centre it on W x H filled with COLOR\n"
     "(default white)",
     [](const char* value, OptionValues& values, std::string* error) {
         if (value != nullptr && !ParseColor(value, &values.settings.fillColor)) {
             return Refuse(error, "fill colour", value, kColorExpected);
         }
         values.settings.options.fillFreeArea = true;
         return true;
     },
     [](const OptionValues& values, Words& words) {
         const ConvertSettings& settings = values.settings;
         if (settings.resize && settings.options.fillFreeArea) {
             words.push_back("--fill=" + ColorText(settings.fillColor));
         }
     },
     true, "navy", nullptr, DialogControl::None, nullptr, 0},
    {"shrink-only", 0, Arg::None, nullptr, "with --size, never enlarge a smaller image",
     [](const char*, OptionValues& values, std::string*) {
         values.settings.extras.shrinkOnly = true;
         values.shrinkNamed = true;
         return true;
     },
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.resize && values.settings.extras.shrinkOnly, "--shrink-only", words);
     },
     true, nullptr, "S&hrink only", DialogControl::Check, nullptr, 1105 /* IDC_SHRINK_ONLY */},
    {"fit", 0, Arg::Required, "FIT",
     "with --size, down (default: each fitted side rounded\n"
     "down, so one may come out a pixel short) or exact (the\n"
     "fitted side exactly W or H, the other rounded)",
     [](const char* value, OptionValues& values, std::string* error) {
         const std::string fit = LowerCase(value);
         if (fit != "down" && fit != "exact") {
             return Refuse(error, "fit", value, "down or exact");
         }
         values.settings.extras.exactFit = fit == "exact";
         return true;
     },
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.exactFit, "--fit=exact", words);
     },
     true, "exact", "&Fit", DialogControl::Choice, "Rounded down=down|Exact=exact",
     1119 /* IDC_FIT */},
    {"filter", 0, Arg::Required, "FILTER",
     "nearest (default, the nearest pixel) or smooth\n"
     "(high-quality resampling)",
     [](const char* value, OptionValues& values, std::string* error) {
         return ParseFilter(value, &values.settings.extras.smoothFilter) ||
                Refuse(error, "filter", value, "nearest or smooth");
     },
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.smoothFilter, "--filter=smooth", words);
     },
     true, "smooth", "&Resampling", DialogControl::Choice, "Nearest pixel=nearest|Smooth=smooth",
     1101 /* IDC_RESAMPLING */},
    {"type", 't', Arg::Required, "TYPE",
     "re-encode as TYPE: bmp, jpeg, jpg, gif, png, webp, avif,\n"
     "jxl, tiff or tif",
     [](const char* value, OptionValues& values, std::string* error) {
         return ParseType(value, &values.settings.options) ||
                Refuse(error, "type", value, ResultTypeNames());
     },
     [](const OptionValues& values, Words& words) {
         const ConvertOptions& options = values.settings.options;
         if (options.convertType) {
             words.push_back("--type=" +
                             std::string(options.targetExt,
                                         strnlen(options.targetExt, sizeof options.targetExt)));
         }
     },
     true, "webp", "Other &type", DialogControl::Choice,
     "None|WebP=webp|AVIF=avif|JPEG XL=jxl|TIFF=tiff", 1112 /* IDC_OTHER_TYPE */},
    {"quality", 0, Arg::Required, "N",
     "JPEG, WebP, AVIF and JPEG XL quality from 1 to 100\n"
     "(default 75)",
     [](const char* value, OptionValues& values, std::string* error) {
         int32_t quality = 0;
         if (!ParseNumber(value, 1, kMaxQuality, &quality)) {
             return Refuse(error, "quality", value, "a whole number from 1 to 100");
         }
         values.settings.extras.quality = uint8_t(quality);
         return true;
     },
     [](const OptionValues& values, Words& words) {
         const uint8_t quality = values.settings.extras.quality;
         if (quality != ConvertExtras{}.quality) {
             words.push_back("--quality=" + std::to_string(quality));
         }
     },
     true, "90", "&Quality (JPEG, WebP, AVIF, JPEG XL)", DialogControl::Number, nullptr,
     1102 /* IDC_QUALITY */},
    {"lossless", 0, Arg::None, nullptr, "WebP and JPEG XL results keep every pixel exactly",
     SetExtra<&ConvertExtras::lossless>,
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.lossless, "--lossless", words);
     },
     true, nullptr, "L&ossless", DialogControl::Check, nullptr, 1113 /* IDC_LOSSLESS */},
    {"background", 0, Arg::Required, "COLOR",
     "put transparent pixels on COLOR (default: the fill\n"
     "colour with --fill); none leaves them as each format\n"
     "does without it",
     [](const char* value, OptionValues& values, std::string* error) {
         ConvertExtras& extras = values.settings.extras;
         values.backgroundNamed = true;
         if (LowerCase(value) == "none") {
             extras.hasBackground = false;
             return true;
         }
         if (!ParseColor(value, &extras.background)) {
             return Refuse(error, "background colour", value, kColorExpected);
         }
         extras.hasBackground = true;
         return true;
     },
     [](const OptionValues& values, Words& words) {
         const ConvertSettings& settings = values.settings;
         // --fill also colours transparent pixels unless told otherwise.
         if (settings.extras.hasBackground) {
             words.push_back("--background=" + ColorText(settings.extras.background));
         } else if (settings.resize && settings.options.fillFreeArea) {
             words.emplace_back("--background=none");
         }
     },
     true, "navy", "&Background for transparent pixels", DialogControl::Color, nullptr,
     1106 /* IDC_BACKGROUND */},
    {"keep-alpha", 0, Arg::None, nullptr,
     "images written as PNG, WebP, AVIF or JPEG XL keep\n"
     "their transparency (with --fill the free area is\n"
     "the opaque fill colour)",
     SetExtra<&ConvertExtras::keepAlpha>,
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.keepAlpha, "--keep-alpha", words);
     },
     true, nullptr, "Keep trans&parency", DialogControl::Check, nullptr, 1118 /* IDC_KEEP_ALPHA */},
    {"auto-orient", 0, Arg::None, nullptr, "turn photos upright by their EXIF or TIFF orientation",
     SetExtra<&ConvertExtras::autoOrient>,
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.autoOrient, "--auto-orient", words);
     },
     true, nullptr, "Turn photos &upright", DialogControl::Check, nullptr,
     1103 /* IDC_AUTO_ORIENT */},
    {"keep-metadata", 0, Arg::None, nullptr,
     "keep ICC profiles (JPEG, PNG, WebP, AVIF, JPEG XL, TIFF)\n"
     "and EXIF (JPEG, WebP, AVIF, JPEG XL)",
     SetExtra<&ConvertExtras::keepMetadata>,
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.keepMetadata, "--keep-metadata", words);
     },
     true, nullptr, "&Keep colour profile and camera data", DialogControl::Check, nullptr,
     1104 /* IDC_KEEP_METADATA */},
    {"strip-gps", 0, Arg::None, nullptr, "with --keep-metadata, drop the GPS positions from EXIF",
     SetExtra<&ConvertExtras::stripGps>,
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.stripGps, "--strip-gps", words);
     },
     true, nullptr, "Remove &GPS position", DialogControl::Check, nullptr,
     1115 /* IDC_STRIP_GPS */},
    {"strip", 0, Arg::None, nullptr,
     "keep no metadata in re-encoded results (a copy stays a\n"
     "byte-for-byte copy)",
     SetExtra<&ConvertExtras::strip>,
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.strip, "--strip", words);
     },
     true, nullptr, nullptr, DialogControl::None, nullptr, 0},
    {"to-srgb", 0, Arg::None, nullptr,
     "re-encoded results: convert colours from the source's\n"
     "ICC profile to sRGB, untagged (which means sRGB)",
     SetExtra<&ConvertExtras::toSrgb>,
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.toSrgb, "--to-srgb", words);
     },
     true, nullptr, "Convert colours to &sRGB", DialogControl::Check, nullptr,
     1114 /* IDC_TO_SRGB */},
    {"progressive", 0, Arg::None, nullptr, "write progressive JPEG results",
     SetExtra<&ConvertExtras::progressive>,
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.progressive, "--progressive", words);
     },
     true, nullptr, nullptr, DialogControl::None, nullptr, 0},
    {"keep-dates", 0, Arg::None, nullptr, "give every result its source's modification time",
     SetExtra<&ConvertExtras::keepDates>,
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.keepDates, "--keep-dates", words);
     },
     true, nullptr, "Keep f&ile dates", DialogControl::Check, nullptr, 1116 /* IDC_KEEP_DATES */},
    {"number", 'n', Arg::None, nullptr, "name the results 1, 2, 3, ... in processing order",
     [](const char*, OptionValues& values, std::string*) {
         values.settings.options.convertNames = true;
         return true;
     },
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.options.convertNames, "--number", words);
     },
     true, nullptr, nullptr, DialogControl::None, nullptr, 0},
    {"number-width", 0, Arg::Required, "N", "zero-pad the numbers to N digits (001.jpg)",
     [](const char* value, OptionValues& values, std::string* error) {
         return ParseNumber(value, 1, kMaxNumberWidth, &values.settings.extras.numberWidth) ||
                Refuse(error, "number width", value,
                       "a whole number from 1 to " + std::to_string(kMaxNumberWidth));
     },
     [](const OptionValues& values, Words& words) {
         if (values.settings.extras.numberWidth != 0) {
             words.push_back("--number-width=" +
                             std::to_string(values.settings.extras.numberWidth));
         }
     },
     true, "3", nullptr, DialogControl::None, nullptr, 0},
    {"name", 0, Arg::Required, "PATTERN",
     "name the results by PATTERN: {name} the source's name\n"
     "without extension, {ext} the result's extension\n"
     "(added at the end when not in PATTERN), {n} the\n"
     "running number, {folder_n} the number within the\n"
     "result folder, {date} the day the photo was taken\n"
     "(EXIF, else the file's date) as YYYY-MM-DD",
     [](const char* value, OptionValues& values, std::string* error) {
         if (!CheckNamePattern(value, error)) {
             return false;
         }
         values.settings.extras.namePattern = value;
         return true;
     },
     [](const OptionValues& values, Words& words) {
         if (!values.settings.extras.namePattern.empty()) {
             words.push_back("--name=" + values.settings.extras.namePattern);
         }
     },
     true, "{date}-{name}", "Result &names", DialogControl::Text, nullptr,
     1120 /* IDC_NAME_PATTERN */},
    {"no-clobber", 0, Arg::None, nullptr,
     "leave existing results alone (counted as skipped);\n"
     "not with --number nor a --name pattern without {name}",
     SetExtra<&ConvertExtras::noClobber>,
     [](const OptionValues& values, Words& words) {
         AddIf(values.settings.extras.noClobber, "--no-clobber", words);
     },
     true, nullptr, "&Leave existing results alone", DialogControl::Check, nullptr,
     1108 /* IDC_NO_CLOBBER */},
    {"dry-run", 0, Arg::None, nullptr, "list SOURCE -> RESULT for every image, write nothing",
     [](const char*, OptionValues& values, std::string*) {
         values.run.dryRun = true;
         return true;
     },
     [](const OptionValues& values, Words& words) { AddIf(values.run.dryRun, "--dry-run", words); },
     false, nullptr, nullptr, DialogControl::None, nullptr, 0},
    {"shard", 0, Arg::Required, "K/N",
     "take every Nth image from the Kth (K = 1..N, or auto/N\n"
     "from JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID);\n"
     "numbered results are named by their place in the\n"
     "whole queue (no number is given back); the copy's\n"
     "report goes to RESULT_FOLDER/.imgconv/shard-K-of-N.tsv",
     [](const char* value, OptionValues& values, std::string* error) {
         return ParseShard(value, &values.run, error);
     },
     [](const OptionValues& values, Words& words) {
         if (values.run.shardCount > 0) {
             words.push_back("--shard=" + ShardText(values.run));
         }
     },
     true, "1/2", nullptr, DialogControl::None, nullptr, 0},
    {"run-id", 0, Arg::Required, "ID",
     "with --shard: the id every copy of the run shares\n"
     "(default IMGCONV_RUN_ID, else SLURM_ARRAY_JOB_ID, else\n"
     "a fingerprint of the options, N and the source files);\n"
     "with --merge-reports: the run to merge (default the\n"
     "latest)",
     [](const char* value, OptionValues& values, std::string* error) {
         values.runId = value;
         return IsValidRunId(values.runId) ||
                Refuse(error, "run id", value, "1 to 128 of A-Z a-z 0-9 . _ : @ + = -");
     },
     [](const OptionValues& values, Words& words) {
         if (!values.runId.empty()) {
             words.push_back("--run-id=" + values.runId);
         }
     },
     false, "nightly-7", nullptr, DialogControl::None, nullptr, 0},
    {"merge-reports", 0, Arg::None, "RESULT_FOLDER",
     "sum the shard reports of a finished sharded run; exit\n"
     "2 when a shard is missing, still running, of another\n"
     "run or asked for other options, 128 + N when a shard\n"
     "was stopped by signal N",
     [](const char*, OptionValues& values, std::string*) {
         values.mergeReports = true;
         return true;
     },
     [](const OptionValues& values, Words& words) {
         AddIf(values.mergeReports, "--merge-reports", words);
     },
     false, nullptr, nullptr, DialogControl::None, nullptr, 0},
    {"jobs", 'j', Arg::Required, "N",
     "load, fit and encode with N threads (default: one per\n"
     "core); the results are the same for every N",
     [](const char* value, OptionValues& values, std::string* error) {
         return ParseNumber(value, 1, kMaxJobs, &values.run.workers) ||
                Refuse(error, "number of jobs", value,
                       "a whole number from 1 to " + std::to_string(kMaxJobs));
     },
     [](const OptionValues& values, Words& words) {
         if (values.run.workers != 0) {
             words.push_back("--jobs=" + std::to_string(values.run.workers));
         }
     },
     false, "3", nullptr, DialogControl::None, nullptr, 0},
    {"max-pixels", 0, Arg::Required, "N",
     "refuse images of more than N pixels (default 268435456,\n"
     "256 megapixels; 0 for no limit)",
     [](const char* value, OptionValues& values, std::string* error) {
         return ParseCount(value, &values.run.maxPixels) ||
                Refuse(error, "number of pixels", value, "a whole number, 0 for no limit");
     },
     [](const OptionValues& values, Words& words) {
         if (values.run.maxPixels != RunOptions{}.maxPixels) {
             words.push_back("--max-pixels=" + std::to_string(values.run.maxPixels));
         }
     },
     true, "1000000", nullptr, DialogControl::None, nullptr, 0},
    {"max-memory", 0, Arg::Required, "SIZE",
     "refuse images whose decoding needs more than SIZE\n"
     "bytes; K, M or G for KiB, MiB or GiB (default 1G,\n"
     "0 for no limit)",
     [](const char* value, OptionValues& values, std::string* error) {
         return ParseMemorySize(value, &values.run.maxMemory) ||
                Refuse(error, "memory size", value,
                       "a whole number of bytes, with K, M or G for KiB, MiB or GiB, 0 for no "
                       "limit");
     },
     [](const OptionValues& values, Words& words) {
         if (values.run.maxMemory != RunOptions{}.maxMemory) {
             words.push_back("--max-memory=" + std::to_string(values.run.maxMemory));
         }
     },
     true, "64M", nullptr, DialogControl::None, nullptr, 0},
    {"verbose", 'v', Arg::None, nullptr,
     "one line per image as it completes, and the files\n"
     "passed over for their extension, by name",
     [](const char*, OptionValues& values, std::string*) {
         values.verbose = true;
         return true;
     },
     [](const OptionValues& values, Words& words) { AddIf(values.verbose, "--verbose", words); },
     false, nullptr, nullptr, DialogControl::None, nullptr, 0},
    {"quiet", 'q', Arg::None, nullptr,
     "print no progress line (counters, percent, images/s,\n"
     "time left and the current file, on a terminal)",
     [](const char*, OptionValues& values, std::string*) {
         values.quiet = true;
         return true;
     },
     [](const OptionValues& values, Words& words) { AddIf(values.quiet, "--quiet", words); }, false,
     nullptr, nullptr, DialogControl::None, nullptr, 0},
    {"help", 'h', Arg::None, nullptr, "show this help and exit",
     [](const char*, OptionValues& values, std::string*) {
         values.help = true;
         return true;
     },
     [](const OptionValues& values, Words& words) { AddIf(values.help, "--help", words); }, false,
     nullptr, nullptr, DialogControl::None, nullptr, 0},
    {"version", 'V', Arg::None, nullptr, "show the version and exit",
     [](const char*, OptionValues& values, std::string*) {
         values.version = true;
         return true;
     },
     [](const OptionValues& values, Words& words) { AddIf(values.version, "--version", words); },
     false, nullptr, nullptr, DialogControl::None, nullptr, 0},
    {"files-from", 0, Arg::Required, "LIST", nullptr,
     [](const char* value, OptionValues& values, std::string* error) {
         if (value[0] == '\0') {
             *error = "--files-from needs a list file, or - for stdin";
             return false;
         }
         values.filesFrom = value;
         return true;
     },
     [](const OptionValues& values, Words& words) {
         if (!values.filesFrom.empty()) {
             words.push_back("--files-from=" + values.filesFrom);
         }
     },
     false, "list.txt", nullptr, DialogControl::None, nullptr, 0},
};

}  // namespace

std::span<const OptionRow> OptionTable() {
    return kRows;
}

const OptionRow* FindOption(std::string_view name) {
    for (const OptionRow& row : kRows) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

bool FinishOptions(OptionValues& values, std::string* error) {
    ConvertSettings& settings = values.settings;
    ConvertExtras& extras = settings.extras;
    if (settings.options.fillFreeArea && !settings.resize) {
        *error = "--fill needs --size";
        return false;
    }
    // Transparent pixels take the fill colour unless a background is named.
    if (settings.options.fillFreeArea && !values.backgroundNamed) {
        extras.hasBackground = true;
        extras.background = settings.fillColor;
    }
    if (!extras.namePattern.empty() && settings.options.convertNames) {
        *error = "--name and --number name the results both: choose one";
        return false;
    }
    // A result kept by --no-clobber must be its own source's: a number or a
    // date another source may have had does not say whose it is.
    if (extras.noClobber && !NamesTellSource(settings)) {
        *error = settings.options.convertNames
                     ? "--no-clobber cannot tell which source a result named by --number came "
                       "from: leave out --number, or use --name with {name} in the pattern"
                     : "--no-clobber cannot tell which source a result named by --name='" +
                           extras.namePattern + "' came from: include {name} in the pattern";
        return false;
    }
    // The copies of a sharded run could not agree on the numbers of a pattern.
    if (!extras.namePattern.empty() && values.run.shardCount > 0) {
        *error = "--name cannot be used with --shard";
        return false;
    }
    // Every result of such a size would be refused; one that only shrinks
    // stays within its source, unless filled out to the size.
    const uint64_t limit = values.run.maxPixels;
    if (settings.resize && limit != 0 && !extras.anyWidth && !extras.anyHeight &&
        (!extras.shrinkOnly || settings.options.fillFreeArea) &&
        uint64_t(settings.width) * uint64_t(settings.height) > limit) {
        *error = "size '" + SizeText(settings) + "' is above the pixel limit (" +
                 std::to_string(limit) + " pixels, --max-pixels)";
        return false;
    }
    if (values.shrinkNamed && !settings.resize) {
        *error = "--shrink-only needs --size";
        return false;
    }
    if (!values.runId.empty() && values.run.shardCount == 0 && !values.mergeReports) {
        *error = "--run-id needs --shard or --merge-reports";
        return false;
    }
    return true;
}
