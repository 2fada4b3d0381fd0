/*
 * Holds the command-line options as one constexpr table, so that parsing, read-back and help draw
 * on the same row. Where one stored field is enough, the row names the field and its kind, and
 * ApplyOption and ReadBackOption do the work. Rows that touch several fields or need their own
 * wording bring their own parse or readBack. The parsers write into a shared OptionValues, so a
 * later option can overwrite what an earlier one set. Rules between options wait for
 * FinishOptions, for which some parsers leave marks such as backgroundNamed and shrinkNamed.
 */
#include "convert/option_table.h"

#include <cstring>

#include "convert/name_pattern.h"
#include "convert/option_values.h"
#include "image/format_table.h"

namespace {

using Kind = ValueKind;

// The rows in --help order.
constexpr OptionRow kRows[] = {
    {.name = "photo",
     .letter = 'P',
     .help = "photo-grade results: --auto-orient --keep-metadata\n"
             "--filter=smooth --shrink-only --fit=exact --quality=85\n"
             "--background=white (with --fill: the fill) (each can\n"
             "be overridden after it)",
     // Its settings read back through the rows of its options.
     .parse =
         [](const char*, OptionValues& values, std::string*) {
             // Shrink-only and the fit apply only when a size is given; a fill
             // colour still takes the transparent pixels (FinishOptions).
             ConvertExtras& extras = values.settings.extras;
             // These are plain writes to the fields that the single options use too, so whichever
             // is applied last wins: --photo --quality=90 ends at 90, while --quality=90 --photo
             // ends at 85.
             extras.autoOrient = true;
             extras.keepMetadata = true;
             extras.smoothFilter = true;
             // shrinkNamed stays untouched, because FinishOptions refuses a named --shrink-only
             // without --size, and --photo is allowed without a size.
             extras.shrinkOnly = true;
             extras.exactFit = true;
             extras.quality = 85;
             // backgroundNamed is left as it is, so this white is only a fallback: with --photo
             // --size=640x480 --fill=navy, FinishOptions sees no named background and puts navy in
             // place of the white. Setting the mark here would keep white under any fill.
             extras.hasBackground = true;
             extras.background = RGB(255, 255, 255);
             return true;
         }},
    {.name = "all-formats",
     .letter = 'a',
     .help = "also convert {all-formats} images, and write a resized TIFF as TIFF",
     .field = FieldOf<&ConvertExtras::allFormats>},
    {.name = "follow-links",
     .letter = 'L',
     .help = "walk links to folders out of the source folder too\n"
             "(left by default, as find leaves them); each folder\n"
             "once, and links within the source folder never (their\n"
             "folders are walked where they lie)",
     .field = FieldOf<&ConvertExtras::followLinks>},
    {.name = "size",
     .letter = 's',
     .kind = Kind::kOther,
     .valueName = "WxH",
     .help = "fit every image into W x H pixels, keeping proportions;\n"
             "Wx or xH fits one side only",
     .example = "640x480",
     .parse =
         [](const char* value, OptionValues& values, std::string* error) {
             // ParseSize is handed the whole settings because a size is more than one value: Wx
             // and xH leave a side open, which FinishOptions later reads from anyWidth and
             // anyHeight.
             if (!ParseSize(value, &values.settings)) {
                 return RefuseValue(error, "size", value,
                                    "WxH, Wx or xH with positive whole numbers");
             }
             // Set only once the size has parsed, so resize being on means the settings hold a
             // size. FinishOptions tests it for --fill and --shrink-only, and the read-back of
             // --size, --fill, --shrink-only and --background depends on it too.
             values.settings.resize = true;
             return true;
         },
     .readBack =
         [](const OptionValues& values, OptionWords& words) {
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
     .example = "navy",
     .parse =
         [](const char* value, OptionValues& values, std::string* error) {
             // A null value is a bare --fill and keeps the colour already in the settings: the
             // default, or the one an earlier --fill=navy stored. A refused colour returns before
             // fillFreeArea is switched on.
             if (value != nullptr && !ParseColor(value, &values.settings.fillColor)) {
                 return RefuseValue(error, "fill colour", value, kColorWords);
             }
             values.settings.options.fillFreeArea = true;
             return true;
         },
     .readBack =
         [](const OptionValues& values, OptionWords& words) {
             const ConvertSettings& settings = values.settings;
             // Fill without a size is not written, as FinishOptions would refuse the words when
             // they are applied again. With a size the colour is spelled out even after a bare
             // --fill, so the word does not lean on the default.
             if (settings.resize && settings.options.fillFreeArea) {
                 words.push_back("--fill=" + ColorText(settings.fillColor));
             }
         }},
    {.name = "shrink-only",
     .help = "with --size, never enlarge a smaller image",
     .field = FieldOf<&ConvertExtras::shrinkOnly>,
     .parse =
         [](const char*, OptionValues& values, std::string*) {
             values.settings.extras.shrinkOnly = true;
             // Tells a typed --shrink-only from the one --photo switches on. Both set
             // extras.shrinkOnly, but only the typed one makes FinishOptions insist on --size.
             values.shrinkNamed = true;
             return true;
         },
     .readBack =
         [](const OptionValues& values, OptionWords& words) {
             // shrinkOnly can be on without a size after --photo. Writing the word then would
             // produce options that FinishOptions refuses, since a read-back --shrink-only counts
             // as named; without a size it has no effect to record anyway.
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
     .example = "exact"},
    {.name = "filter",
     .kind = Kind::kChoice,
     .valueName = "FILTER",
     .help = "nearest (default, the nearest pixel) or smooth\n"
             "(high-quality resampling)",
     .field = FieldOf<&ConvertExtras::smoothFilter>,
     .choices = {"nearest", "smooth"},
     .what = "filter",
     .example = "smooth"},
    {.name = "sharpen",
     .kind = Kind::kNumber,
     .optionalValue = true,
     .valueName = "AMOUNT",
     .help = "sharpen re-encoded results after the fit: an unsharp\n"
             "mask of AMOUNT percent {range} (alone: {bare})\n"
             "with a 0.75-pixel sigma; a palette image that is not\n"
             "resized is left as it is",
     .field = FieldOf<&ConvertExtras::sharpen>,
     .range = {1, 500},
     .unit = "percent",
     // A moderate screen strength; the 75 often used for downscaled web
     // pictures comes with a threshold that spares low contrast, which this
     // mask does not have.
     .bareValue = "60",
     .what = "sharpening amount",
     .example = "120"},
    // A choice of the format table's result types.
    {.name = "type",
     .letter = 't',
     .kind = Kind::kChoice,
     .valueName = "TYPE",
     .help = "re-encode as TYPE: {type-names}",
     .example = "webp",
     .parse =
         [](const char* value, OptionValues& values, std::string* error) {
             // The refusal is built only when ParseType fails, and its result then becomes the
             // parser's own. The expected words come from ResultTypeNames, which also fills
             // {type-names} in the help, so the two agree.
             return ParseType(value, &values.settings.options) ||
                    RefuseValue(error, "type", value, ResultTypeNames());
         },
     .readBack =
         [](const OptionValues& values, OptionWords& words) {
             const ConvertOptions& options = values.settings.options;
             if (options.convertType) {
                 // targetExt is a fixed array, so strnlen stops at its size even when the text
                 // fills it and leaves no room for a terminator.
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
     .range = {1, 100},
     .what = "quality",
     .example = "90"},
    {.name = "lossless",
     .help = "{lossless-formats} results keep every pixel exactly",
     .field = FieldOf<&ConvertExtras::lossless>},
    {.name = "background",
     .kind = Kind::kColor,
     .valueName = "COLOR",
     .help = "put transparent pixels on COLOR (default: the fill\n"
             "colour with --fill); none leaves them as each format\n"
             "does without it",
     .example = "navy",
     .parse =
         [](const char* value, OptionValues& values, std::string* error) {
             ConvertExtras& extras = values.settings.extras;
             // Marked for every value, none included. FinishOptions gives transparent pixels the
             // fill colour only while this is false, so without the mark --fill=navy
             // --background=none would still put them on navy.
             values.backgroundNamed = true;
             // Handled before ParseColor, because none is the absence of a colour. Only the flag
             // is cleared; the stored colour keeps its old value, which is not read back while
             // hasBackground is false.
             if (LowerCase(value) == "none") {
                 extras.hasBackground = false;
                 return true;
             }
             if (!ParseColor(value, &extras.background)) {
                 return RefuseValue(error, "background colour", value, kColorWords);
             }
             // Switched on after the colour has parsed, which also undoes an earlier
             // --background=none.
             extras.hasBackground = true;
             return true;
         },
     .readBack =
         [](const OptionValues& values, OptionWords& words) {
             // Works on the values as FinishOptions leaves them: --size=640x480 --fill=navy has
             // turned hasBackground on by then, so the fill colour is read back as a --background
             // word as well. Applied again, that word names the same colour and the result does
             // not change.
             const ConvertSettings& settings = values.settings;
             // --fill also colours transparent pixels unless told otherwise.
             if (settings.extras.hasBackground) {
                 words.push_back("--background=" + ColorText(settings.extras.background));
             } else if (settings.resize && settings.options.fillFreeArea) {
                 // A fill with no background can only come from --background=none once
                 // FinishOptions has run. It has to be written, or applying the words again would
                 // bring the fill colour back. Without a fill there is nothing to hold off, and no
                 // word is added.
                 words.emplace_back("--background=none");
             }
         }},
    {.name = "keep-alpha",
     .help = "images written as {alpha-formats} keep\n"
             "their transparency (with --fill the free area is\n"
             "the opaque fill colour)",
     .field = FieldOf<&ConvertExtras::keepAlpha>},
    {.name = "auto-orient",
     .help = "turn photos upright by their EXIF or TIFF orientation",
     .field = FieldOf<&ConvertExtras::autoOrient>},
    {.name = "keep-metadata",
     .help = "keep ICC profiles ({profile-formats})\n"
             "and EXIF ({exif-formats})",
     .field = FieldOf<&ConvertExtras::keepMetadata>},
    {.name = "strip-gps",
     .help = "with --keep-metadata, drop the GPS positions from EXIF",
     .field = FieldOf<&ConvertExtras::stripGps>},
    {.name = "strip",
     .help = "keep no metadata in re-encoded results (a copy stays a\n"
             "byte-for-byte copy)",
     .field = FieldOf<&ConvertExtras::strip>},
    {.name = "to-srgb",
     .help = "re-encoded results: convert colours from the source's\n"
             "ICC profile to sRGB, untagged (which means sRGB)",
     .field = FieldOf<&ConvertExtras::toSrgb>},
    {.name = "progressive",
     .help = "write progressive JPEG results",
     .field = FieldOf<&ConvertExtras::progressive>},
    {.name = "keep-dates",
     .help = "give every result its source's modification time",
     .field = FieldOf<&ConvertExtras::keepDates>},
    {.name = "number",
     .letter = 'n',
     .help = "name the results 1, 2, 3, ... in processing order",
     .field = FieldOf<&ConvertOptions::convertNames>},
    {.name = "number-width",
     .kind = Kind::kNumber,
     .valueName = "N",
     .help = "zero-pad the numbers to N digits (001.jpg)",
     .field = FieldOf<&ConvertExtras::numberWidth>,
     .range = {1, 9},
     .what = "number width",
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
     .example = "{date}-{name}",
     .parse =
         [](const char* value, OptionValues& values, std::string* error) {
             // CheckNamePattern words its own errors, so RefuseValue is not used here. It also
             // refuses an empty pattern, which lets FinishOptions and the read-back take an empty
             // namePattern to mean that --name was not given.
             if (!CheckNamePattern(value, error)) {
                 return false;
             }
             // Stored only after the check, which ExpandNamePattern relies on: {date}-{name} gets
             // here, while {day}-{name} is refused as an unknown placeholder.
             values.settings.extras.namePattern = value;
             return true;
         }},
    {.name = "no-clobber",
     .help = "leave existing results alone (counted as skipped);\n"
             "not with --number nor a --name pattern without {name}",
     .field = FieldOf<&ConvertExtras::noClobber>},
    {.name = "dry-run",
     .shapesResults = false,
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
     .example = "1/2",
     .parse = [](const char* value, OptionValues& values,
                 std::string* error) { return ParseShard(value, &values.run, error); },
     .readBack =
         [](const OptionValues& values, OptionWords& words) {
             // A shardCount of 0 stands for a run that is not sharded, the same test FinishOptions
             // uses for --name and --run-id. The word shapes results, so it stays in when
             // ReadBackOptions is asked for those only.
             if (values.run.shardCount > 0) {
                 words.push_back("--shard=" + ShardText(values.run));
             }
         }},
    {.name = "run-id",
     .shapesResults = false,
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
             // The id is stored first and checked in place, so after a refusal values still holds
             // the refused text. A caller has to stop at the failure and not go on with these
             // values.
             values.runId = value;
             return IsValidRunId(values.runId) ||
                    RefuseValue(error, "run id", value, "1 to 128 of A-Z a-z 0-9 . _ : @ + = -");
         }},
    {.name = "merge-reports",
     .shapesResults = false,
     .valueName = "RESULT_FOLDER",
     .help = "sum the shard reports of a finished sharded run; exit\n"
             "2 when a shard is missing, still running, of another\n"
             "run or asked for other options, 128 + N when a shard\n"
             "was stopped by signal N",
     .field = FieldOf<&OptionValues::mergeReports>},
    {.name = "jobs",
     .shapesResults = false,
     .letter = 'j',
     .kind = Kind::kNumber,
     .valueName = "N",
     .help = "load, fit and encode with N threads (default: one per\n"
             "core); the results are the same for every N",
     .field = FieldOf<&RunOptions::workers>,
     .range = {1, 1024},
     .what = "number of jobs",
     .example = "3"},
    {.name = "max-pixels",
     .kind = Kind::kCount,
     .valueName = "N",
     .help = "refuse images of more than N pixels (default {default},\n"
             "256 megapixels; 0 for no limit)",
     .field = FieldOf<&RunOptions::maxPixels>,
     .what = "number of pixels",
     .example = "1000000"},
    {.name = "max-memory",
     .kind = Kind::kByteSize,
     .valueName = "SIZE",
     .help = "refuse images whose decoding needs more than SIZE\n"
             "bytes; K, M or G for KiB, MiB or GiB (default {default},\n"
             "0 for no limit)",
     .field = FieldOf<&RunOptions::maxMemory>,
     .what = "memory size",
     .example = "64M"},
    {.name = "verbose",
     .shapesResults = false,
     .letter = 'v',
     .help = "one line per image as it completes, and the files\n"
             "passed over for their extension, by name",
     .field = FieldOf<&OptionValues::verbose>},
    {.name = "quiet",
     .shapesResults = false,
     .letter = 'q',
     .help = "print no progress line (counters, percent, images/s,\n"
             "time left and the current file, on a terminal)",
     .field = FieldOf<&OptionValues::quiet>},
    {.name = "help",
     .shapesResults = false,
     .letter = 'h',
     .help = "show this help and exit",
     .field = FieldOf<&OptionValues::help>},
    {.name = "version",
     .shapesResults = false,
     .letter = 'V',
     .help = "show the version and exit",
     .field = FieldOf<&OptionValues::version>},
    {.name = "files-from",
     .shapesResults = false,
     .kind = Kind::kText,
     .valueName = "LIST",
     .field = FieldOf<&OptionValues::filesFrom>,
     .example = "list.txt",
     .parse =
         [](const char* value, OptionValues& values, std::string* error) {
             // An empty text field counts as not given when options are read back, so an empty
             // list name could not be told from a missing option. The check looks only at the
             // first character; whether the list can be opened is not tested here.
             if (value[0] == '\0') {
                 *error = "--files-from needs a list file, or - for stdin";
                 return false;
             }
             values.filesFrom = value;
             return true;
         }},
};

}  // namespace

// The span refers to the constexpr array itself, so it and pointers to its rows stay valid for the
// whole run. Its order is both the order of --help and the order in which ReadBackOptions writes
// its words.
std::span<const OptionRow> OptionTable() {
    return kRows;
}

// Takes the long name without its dashes and matches it whole and case-sensitively: "quality"
// finds its row, while "qual", "Quality" and "--quality" give null. Letters such as 'j' are not
// looked at. Names have to be unique, since the first match wins.
const OptionRow* FindOption(std::string_view name) {
    for (const OptionRow& row : kRows) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}
