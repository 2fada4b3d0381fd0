#include "convert/option_table.h"

#include <cstring>

#include "convert/name_pattern.h"
#include "convert/option_values.h"
#include "convert/result_name.h"
#include "image/format_table.h"

namespace {

using Kind = ValueKind;
using Words = OptionWords;

constexpr char kColorExpected[] = "RRGGBB, #RRGGBB, #RGB or a colour name";
// A help line longer than this is wrapped again (a list made longer).
constexpr size_t kHelpWidth = 56;

bool Refuse(std::string* error, const char* what, const char* value, const std::string& expected) {
    *error = std::string("invalid ") + what + " '" + value + "': expected " + expected;
    return false;
}

// The rows in --help order.
constexpr OptionRow kRows[] = {
    {.name = "photo",
     .letter = 'P',
     .help = "photo-grade results: --auto-orient --keep-metadata\n"
             "--filter=smooth --shrink-only --fit=exact --quality=85\n"
             "--background=white (with --fill: the fill) (each can\n"
             "be overridden after it)",
     .shapesResults = true,
     // Its settings read back through the rows of its options.
     .parse =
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
         }},
    {.name = "all-formats",
     .letter = 'a',
     .help = "also convert {all-formats} images, and\n"
             "write a resized TIFF as TIFF",
     .field = FieldOf<&ConvertExtras::allFormats>,
     .shapesResults = true},
    {.name = "follow-links",
     .letter = 'L',
     .help = "walk links to folders out of the source folder too\n"
             "(left by default, as find leaves them); each folder\n"
             "once, and links within the source folder never (their\n"
             "folders are walked where they lie)",
     .field = FieldOf<&ConvertExtras::followLinks>,
     .shapesResults = true},
    {.name = "size",
     .letter = 's',
     .kind = Kind::kOther,
     .valueName = "WxH",
     .help = "fit every image into W x H pixels, keeping proportions;\n"
             "Wx or xH fits one side only",
     .shapesResults = true,
     .example = "640x480",
     .parse =
         [](const char* value, OptionValues& values, std::string* error) {
             if (!ParseSize(value, &values.settings)) {
                 return Refuse(error, "size", value, "WxH, Wx or xH with positive whole numbers");
             }
             values.settings.resize = true;
             return true;
         },
     .readBack =
         [](const OptionValues& values, Words& words) {
             if (values.settings.resize) {
                 words.push_back("--size=" + SizeText(values.settings));
             }
         }},
    {.name = "fill",
     .letter = 'f',
     .kind = Kind::kColor,
     .optionalValue = true,
     .valueName = "COLOR",
     .help = "with --size, centre it on W x H filled with COLOR\n"
             "(default white)",
     .what = "fill colour",
     .shapesResults = true,
     .example = "navy",
     .parse =
         [](const char* value, OptionValues& values, std::string* error) {
             if (value != nullptr && !ParseColor(value, &values.settings.fillColor)) {
                 return Refuse(error, "fill colour", value, kColorExpected);
             }
             values.settings.options.fillFreeArea = true;
             return true;
         },
     .readBack =
         [](const OptionValues& values, Words& words) {
             const ConvertSettings& settings = values.settings;
             if (settings.resize && settings.options.fillFreeArea) {
                 words.push_back("--fill=" + ColorText(settings.fillColor));
             }
         }},
    {.name = "shrink-only",
     .help = "with --size, never enlarge a smaller image",
     .field = FieldOf<&ConvertExtras::shrinkOnly>,
     .shapesResults = true,
     .parse =
         [](const char*, OptionValues& values, std::string*) {
             values.settings.extras.shrinkOnly = true;
             values.shrinkNamed = true;
             return true;
         },
     .readBack =
         [](const OptionValues& values, Words& words) {
             if (values.settings.resize && values.settings.extras.shrinkOnly) {
                 words.emplace_back("--shrink-only");
             }
         }},
    {.name = "fit",
     .kind = Kind::kChoice,
     .valueName = "FIT",
     .help = "with --size, down (default: each fitted side rounded\n"
             "down, so one may come out a pixel short) or exact (the\n"
             "fitted side exactly W or H, the other rounded)",
     .field = FieldOf<&ConvertExtras::exactFit>,
     .choices = {"down", "exact"},
     .what = "fit",
     .shapesResults = true,
     .example = "exact"},
    {.name = "filter",
     .kind = Kind::kChoice,
     .valueName = "FILTER",
     .help = "nearest (default, the nearest pixel) or smooth\n"
             "(high-quality resampling)",
     .field = FieldOf<&ConvertExtras::smoothFilter>,
     .choices = {"nearest", "smooth"},
     .what = "filter",
     .shapesResults = true,
     .example = "smooth"},
    // A choice of the format table's result types.
    {.name = "type",
     .letter = 't',
     .kind = Kind::kChoice,
     .valueName = "TYPE",
     .help = "re-encode as TYPE: {type-names}",
     .what = "type",
     .shapesResults = true,
     .example = "webp",
     .parse =
         [](const char* value, OptionValues& values, std::string* error) {
             return ParseType(value, &values.settings.options) ||
                    Refuse(error, "type", value, ResultTypeNames());
         },
     .readBack =
         [](const OptionValues& values, Words& words) {
             const ConvertOptions& options = values.settings.options;
             if (options.convertType) {
                 words.push_back("--type=" +
                                 std::string(options.targetExt,
                                             strnlen(options.targetExt, sizeof options.targetExt)));
             }
         }},
    {.name = "quality",
     .kind = Kind::kNumber,
     .valueName = "N",
     .help = "{quality-formats} quality {range}\n"
             "(default {default})",
     .field = FieldOf<&ConvertExtras::quality>,
     .lowest = 1,
     .highest = 100,
     .what = "quality",
     .shapesResults = true,
     .example = "90"},
    {.name = "lossless",
     .help = "{lossless-formats} results keep every pixel exactly",
     .field = FieldOf<&ConvertExtras::lossless>,
     .shapesResults = true},
    {.name = "background",
     .kind = Kind::kColor,
     .valueName = "COLOR",
     .help = "put transparent pixels on COLOR (default: the fill\n"
             "colour with --fill); none leaves them as each format\n"
             "does without it",
     .what = "background colour",
     .shapesResults = true,
     .example = "navy",
     .parse =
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
     .readBack =
         [](const OptionValues& values, Words& words) {
             const ConvertSettings& settings = values.settings;
             // --fill also colours transparent pixels unless told otherwise.
             if (settings.extras.hasBackground) {
                 words.push_back("--background=" + ColorText(settings.extras.background));
             } else if (settings.resize && settings.options.fillFreeArea) {
                 words.emplace_back("--background=none");
             }
         }},
    {.name = "keep-alpha",
     .help = "images written as {alpha-formats} keep\n"
             "their transparency (with --fill the free area is\n"
             "the opaque fill colour)",
     .field = FieldOf<&ConvertExtras::keepAlpha>,
     .shapesResults = true},
    {.name = "auto-orient",
     .help = "turn photos upright by their EXIF or TIFF orientation",
     .field = FieldOf<&ConvertExtras::autoOrient>,
     .shapesResults = true},
    {.name = "keep-metadata",
     .help = "keep ICC profiles ({profile-formats})\n"
             "and EXIF ({exif-formats})",
     .field = FieldOf<&ConvertExtras::keepMetadata>,
     .shapesResults = true},
    {.name = "strip-gps",
     .help = "with --keep-metadata, drop the GPS positions from EXIF",
     .field = FieldOf<&ConvertExtras::stripGps>,
     .shapesResults = true},
    {.name = "strip",
     .help = "keep no metadata in re-encoded results (a copy stays a\n"
             "byte-for-byte copy)",
     .field = FieldOf<&ConvertExtras::strip>,
     .shapesResults = true},
    {.name = "to-srgb",
     .help = "re-encoded results: convert colours from the source's\n"
             "ICC profile to sRGB, untagged (which means sRGB)",
     .field = FieldOf<&ConvertExtras::toSrgb>,
     .shapesResults = true},
    {.name = "progressive",
     .help = "write progressive JPEG results",
     .field = FieldOf<&ConvertExtras::progressive>,
     .shapesResults = true},
    {.name = "keep-dates",
     .help = "give every result its source's modification time",
     .field = FieldOf<&ConvertExtras::keepDates>,
     .shapesResults = true},
    {.name = "number",
     .letter = 'n',
     .help = "name the results 1, 2, 3, ... in processing order",
     .field = FieldOf<&ConvertOptions::convertNames>,
     .shapesResults = true},
    {.name = "number-width",
     .kind = Kind::kNumber,
     .valueName = "N",
     .help = "zero-pad the numbers to N digits (001.jpg)",
     .field = FieldOf<&ConvertExtras::numberWidth>,
     .lowest = 1,
     .highest = 9,
     .what = "number width",
     .shapesResults = true,
     .example = "3"},
    {.name = "name",
     .kind = Kind::kText,
     .valueName = "PATTERN",
     .help = "name the results by PATTERN: {name} the source's name\n"
             "without extension, {ext} the result's extension\n"
             "(added at the end when not in PATTERN), {n} the\n"
             "running number, {folder_n} the number within the\n"
             "result folder, {date} the day the photo was taken\n"
             "(EXIF, else the file's date) as YYYY-MM-DD",
     .field = FieldOf<&ConvertExtras::namePattern>,
     .shapesResults = true,
     .example = "{date}-{name}",
     .parse =
         [](const char* value, OptionValues& values, std::string* error) {
             if (!CheckNamePattern(value, error)) {
                 return false;
             }
             values.settings.extras.namePattern = value;
             return true;
         }},
    {.name = "no-clobber",
     .help = "leave existing results alone (counted as skipped);\n"
             "not with --number nor a --name pattern without {name}",
     .field = FieldOf<&ConvertExtras::noClobber>,
     .shapesResults = true},
    {.name = "dry-run",
     .help = "list SOURCE -> RESULT for every image, write nothing",
     .field = FieldOf<&RunOptions::dryRun>},
    {.name = "shard",
     .kind = Kind::kOther,
     .valueName = "K/N",
     .help = "take every Nth image from the Kth (K = 1..N, or auto/N\n"
             "from JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID);\n"
             "numbered results are named by their place in the\n"
             "whole queue (no number is given back); the copy's\n"
             "report goes to RESULT_FOLDER/.imgconv/shard-K-of-N.tsv",
     .shapesResults = true,
     .example = "1/2",
     .parse = [](const char* value, OptionValues& values,
                 std::string* error) { return ParseShard(value, &values.run, error); },
     .readBack =
         [](const OptionValues& values, Words& words) {
             if (values.run.shardCount > 0) {
                 words.push_back("--shard=" + ShardText(values.run));
             }
         }},
    {.name = "run-id",
     .kind = Kind::kText,
     .valueName = "ID",
     .help = "with --shard: the id every copy of the run shares\n"
             "(default IMGCONV_RUN_ID, else SLURM_ARRAY_JOB_ID, else\n"
             "a fingerprint of the options, N and the source files);\n"
             "with --merge-reports: the run to merge (default the\n"
             "latest)",
     .field = FieldOf<&OptionValues::runId>,
     .example = "nightly-7",
     .parse =
         [](const char* value, OptionValues& values, std::string* error) {
             values.runId = value;
             return IsValidRunId(values.runId) ||
                    Refuse(error, "run id", value, "1 to 128 of A-Z a-z 0-9 . _ : @ + = -");
         }},
    {.name = "merge-reports",
     .valueName = "RESULT_FOLDER",
     .help = "sum the shard reports of a finished sharded run; exit\n"
             "2 when a shard is missing, still running, of another\n"
             "run or asked for other options, 128 + N when a shard\n"
             "was stopped by signal N",
     .field = FieldOf<&OptionValues::mergeReports>},
    {.name = "jobs",
     .letter = 'j',
     .kind = Kind::kNumber,
     .valueName = "N",
     .help = "load, fit and encode with N threads (default: one per\n"
             "core); the results are the same for every N",
     .field = FieldOf<&RunOptions::workers>,
     .lowest = 1,
     .highest = 1024,
     .what = "number of jobs",
     .example = "3"},
    {.name = "max-pixels",
     .kind = Kind::kCount,
     .valueName = "N",
     .help = "refuse images of more than N pixels (default {default},\n"
             "256 megapixels; 0 for no limit)",
     .field = FieldOf<&RunOptions::maxPixels>,
     .what = "number of pixels",
     .shapesResults = true,
     .example = "1000000"},
    {.name = "max-memory",
     .kind = Kind::kByteSize,
     .valueName = "SIZE",
     .help = "refuse images whose decoding needs more than SIZE\n"
             "bytes; K, M or G for KiB, MiB or GiB (default {default},\n"
             "0 for no limit)",
     .field = FieldOf<&RunOptions::maxMemory>,
     .what = "memory size",
     .shapesResults = true,
     .example = "64M"},
    {.name = "verbose",
     .letter = 'v',
     .help = "one line per image as it completes, and the files\n"
             "passed over for their extension, by name",
     .field = FieldOf<&OptionValues::verbose>},
    {.name = "quiet",
     .letter = 'q',
     .help = "print no progress line (counters, percent, images/s,\n"
             "time left and the current file, on a terminal)",
     .field = FieldOf<&OptionValues::quiet>},
    {.name = "help",
     .letter = 'h',
     .help = "show this help and exit",
     .field = FieldOf<&OptionValues::help>},
    {.name = "version",
     .letter = 'V',
     .help = "show the version and exit",
     .field = FieldOf<&OptionValues::version>},
    {.name = "files-from",
     .kind = Kind::kText,
     .valueName = "LIST",
     .field = FieldOf<&OptionValues::filesFrom>,
     .example = "list.txt",
     .parse =
         [](const char* value, OptionValues& values, std::string* error) {
             if (value[0] == '\0') {
                 *error = "--files-from needs a list file, or - for stdin";
                 return false;
             }
             values.filesFrom = value;
             return true;
         }},
};

// The values no option has touched, whose fields are the rows' defaults.
const OptionValues& Defaults() {
    static const OptionValues kDefaults;
    return kDefaults;
}

std::string ValueText(const OptionRow& row, uint64_t value) {
    switch (row.kind) {
        case Kind::kNumber:
        case Kind::kCount:
            return std::to_string(value);
        case Kind::kByteSize:
            return MemorySizeText(value);
        case Kind::kChoice:
            return value < row.choices.size() && row.choices[value] != nullptr ? row.choices[value]
                                                                               : std::string();
        default:
            return {};
    }
}

// The lists of the format table that help texts and labels name.
struct FormatListWord {
    std::string_view word;
    FormatFact fact;
    FormatListBy by;
    std::string_view lastJoin;
};

constexpr FormatListWord kFormatListWords[] = {
    {"{all-formats}", FormatFact::kReadWithAllFormats, FormatListBy::kExtension, " and "},
    {"{quality-formats}", FormatFact::kTakesQuality, FormatListBy::kName, " and "},
    {"{quality-format-list}", FormatFact::kTakesQuality, FormatListBy::kName, ", "},
    {"{lossless-formats}", FormatFact::kLossless, FormatListBy::kName, " and "},
    {"{alpha-formats}", FormatFact::kKeepsAlpha, FormatListBy::kName, " or "},
    {"{profile-formats}", FormatFact::kKeepsProfile, FormatListBy::kName, ", "},
    {"{exif-formats}", FormatFact::kKeepsExif, FormatListBy::kName, ", "},
};

void Replace(std::string& text, std::string_view word, const std::string& by) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
        text.replace(at, word.size(), by);
        at += by.size();
    }
}

// Greedy at word boundaries; a line that fits stays as written.
std::string Wrapped(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        while (line.size() > kHelpWidth) {
            size_t cut = line.rfind(' ', kHelpWidth);
            if (cut == std::string_view::npos || cut == 0) {
                break;
            }
            out.append(line.substr(0, cut)).append("\n");
            line.remove_prefix(cut + 1);
        }
        out.append(line);
        if (end == text.size()) {
            break;
        }
        out.append("\n");
        start = end + 1;
    }
    return out;
}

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

bool ApplyOption(const OptionRow& row, const char* value, OptionValues& values,
                 std::string* error) {
    if (row.parse != nullptr) {
        return row.parse(value, values, error);
    }
    uint64_t parsed = 0;
    switch (row.kind) {
        case Kind::kFlag:
            parsed = 1;
            break;
        case Kind::kNumber: {
            int32_t number = 0;
            if (!ParseNumber(value, row.lowest, row.highest, &number)) {
                return Refuse(error, row.what, value, ExpectedValue(row));
            }
            parsed = uint64_t(number);
            break;
        }
        case Kind::kCount:
        case Kind::kByteSize:
            if (!(row.kind == Kind::kCount ? ParseCount(value, &parsed)
                                           : ParseMemorySize(value, &parsed))) {
                return Refuse(error, row.what, value, ExpectedValue(row));
            }
            break;
        case Kind::kChoice: {
            const std::string lower = LowerCase(value);
            while (parsed < row.choices.size() && row.choices[parsed] != nullptr &&
                   lower != row.choices[parsed]) {
                ++parsed;
            }
            if (parsed == row.choices.size() || row.choices[parsed] == nullptr) {
                return Refuse(error, row.what, value, ExpectedValue(row));
            }
            break;
        }
        case Kind::kText:
            row.field.setText(values, value);
            return true;
        case Kind::kColor:
        case Kind::kOther:  // always parsed by the row
            break;
    }
    row.field.set(values, parsed);
    return true;
}

void ReadBackOption(const OptionRow& row, const OptionValues& values, OptionWords& words) {
    if (row.readBack != nullptr) {
        row.readBack(values, words);
        return;
    }
    const std::string option = std::string("--") + row.name;
    if (row.field.getText != nullptr) {
        if (const std::string& text = row.field.getText(values); !text.empty()) {
            words.push_back(option + "=" + text);
        }
        return;
    }
    if (row.field.get == nullptr || row.field.get(values) == row.field.get(Defaults())) {
        return;
    }
    words.push_back(row.kind == Kind::kFlag ? option
                                            : option + "=" + ValueText(row, row.field.get(values)));
}

OptionWords ReadBackOptions(const OptionValues& values, bool resultsOnly) {
    OptionWords words;
    for (const OptionRow& row : kRows) {
        if (!resultsOnly || row.shapesResults) {
            ReadBackOption(row, values, words);
        }
    }
    return words;
}

std::string DefaultValueText(const OptionRow& row) {
    return row.field.get == nullptr ? std::string() : ValueText(row, row.field.get(Defaults()));
}

std::string ExpectedValue(const OptionRow& row) {
    switch (row.kind) {
        case Kind::kNumber:
            return "a whole number from " + std::to_string(row.lowest) + " to " +
                   std::to_string(row.highest);
        case Kind::kCount:
            return "a whole number, 0 for no limit";
        case Kind::kByteSize:
            return "a whole number of bytes, with K, M or G for KiB, MiB or GiB, 0 for no limit";
        case Kind::kChoice: {
            std::string list;
            for (size_t i = 0; i < row.choices.size() && row.choices[i] != nullptr; ++i) {
                const bool last = i + 1 == row.choices.size() || row.choices[i + 1] == nullptr;
                list += std::string(i == 0 ? "" : last ? " or " : ", ") + row.choices[i];
            }
            return list;
        }
        case Kind::kColor:
            return kColorExpected;
        default:
            return {};
    }
}

std::string WithFormatLists(std::string_view text) {
    std::string out(text);
    for (const FormatListWord& list : kFormatListWords) {
        if (out.find(list.word) != std::string::npos) {
            Replace(out, list.word, FormatList(list.fact, list.by, list.lastJoin));
        }
    }
    return out;
}

std::string OptionHelp(const OptionRow& row) {
    if (row.help == nullptr) {
        return {};
    }
    std::string text = WithFormatLists(row.help);
    Replace(text, "{type-names}", ResultTypeNames());
    Replace(text, "{default}", DefaultValueText(row));
    Replace(text, "{range}",
            "from " + std::to_string(row.lowest) + " to " + std::to_string(row.highest));
    return Wrapped(text);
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
