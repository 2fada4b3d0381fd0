#include "cli/command_line.h"

#include <dirent.h>
#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "cli/run_id.h"
#include "convert/name_pattern.h"
#include "platform/files.h"

const char kUsageText[] =
    "Usage: imgconv [OPTION]... SOURCE_FOLDER RESULT_FOLDER\n"
    "  or:  imgconv [OPTION]... FILE... RESULT_FOLDER\n"
    "  or:  imgconv [OPTION]... --files-from=LIST [SOURCE_FOLDER] RESULT_FOLDER\n"
    "Converts every bmp, jpg, jpeg, gif, png, tif and tiff image below SOURCE_FOLDER\n"
    "into the same sub-folder below RESULT_FOLDER. With no option the images are\n"
    "copied unchanged. Files named one by one go straight into RESULT_FOLDER; a\n"
    "LIST (one path per line, - for stdin) is read from SOURCE_FOLDER when given,\n"
    "and its results mirror their sub-folders there.\n"
    "\n"
    "  -P, --photo          photo-grade results: --auto-orient --keep-metadata\n"
    "                       --filter=smooth --shrink-only --quality=85 (each can\n"
    "                       be overridden after it)\n"
    "  -a, --all-formats    also convert heic, heif, webp, avif and jxl images, and\n"
    "                       write a resized TIFF as TIFF\n"
    "  -s, --size=WxH       fit every image into W x H pixels, keeping proportions;\n"
    "                       Wx or xH fits one side only\n"
    "  -f, --fill[=COLOR]   with --size, centre it on W x H filled with COLOR\n"
    "                       (default white)\n"
    "      --shrink-only    with --size, never enlarge a smaller image\n"
    "      --filter=FILTER  nearest (default, the nearest pixel) or smooth\n"
    "                       (high-quality resampling)\n"
    "  -t, --type=TYPE      re-encode as TYPE: bmp, jpeg, jpg, gif, png, webp, avif,\n"
    "                       jxl, tiff or tif\n"
    "      --quality=N      JPEG, WebP, AVIF and JPEG XL quality from 1 to 100\n"
    "                       (default 75)\n"
    "      --lossless       WebP and JPEG XL results keep every pixel exactly\n"
    "      --background=COLOR  put transparent pixels on COLOR (default: the fill\n"
    "                       colour with --fill); none leaves them as each format\n"
    "                       does without it\n"
    "      --keep-alpha     PNG images written as PNG, WebP, AVIF or JPEG XL keep\n"
    "                       their transparency (with --fill the free area is\n"
    "                       the opaque fill colour)\n"
    "      --auto-orient    turn photos upright by their EXIF or TIFF orientation\n"
    "      --keep-metadata  keep ICC profiles (JPEG, PNG, WebP, AVIF, JPEG XL, TIFF)\n"
    "                       and EXIF (JPEG, WebP, AVIF, JPEG XL)\n"
    "      --strip-gps      with --keep-metadata, drop the GPS positions from EXIF\n"
    "      --strip          keep no metadata in re-encoded results (a copy stays a\n"
    "                       byte-for-byte copy)\n"
    "      --to-srgb        re-encoded results: convert colours from the source's\n"
    "                       ICC profile to sRGB, untagged (which means sRGB)\n"
    "      --progressive    write progressive JPEG results\n"
    "      --keep-dates     give every result its source's modification time\n"
    "  -n, --number         name the results 1, 2, 3, ... in processing order\n"
    "      --number-width=N zero-pad the numbers to N digits (001.jpg)\n"
    "      --name=PATTERN   name the results by PATTERN: {name} the source's name\n"
    "                       without extension, {ext} the result's extension\n"
    "                       (added at the end when not in PATTERN), {n} the\n"
    "                       running number, {folder_n} the number within the\n"
    "                       result folder, {date} the day the photo was taken\n"
    "                       (EXIF, else the file's date) as YYYY-MM-DD\n"
    "      --no-clobber     leave existing results alone (counted as skipped)\n"
    "      --dry-run        list SOURCE -> RESULT for every image, write nothing\n"
    "      --shard=K/N      take every Nth image from the Kth (K = 1..N, or auto/N\n"
    "                       from JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID);\n"
    "                       numbered results are named by their place in the\n"
    "                       whole queue (no number is given back); the copy's\n"
    "                       report goes to RESULT_FOLDER/.imgconv/shard-K-of-N.tsv\n"
    "      --run-id=ID      with --shard: the id every copy of the run shares\n"
    "                       (default IMGCONV_RUN_ID, else SLURM_ARRAY_JOB_ID, else\n"
    "                       a fingerprint of the options, N and the source files);\n"
    "                       with --merge-reports: the run to merge (default the\n"
    "                       latest)\n"
    "      --merge-reports RESULT_FOLDER\n"
    "                       sum the shard reports of a finished sharded run; exit\n"
    "                       2 when a shard is missing, still running or of\n"
    "                       another run, 128 + N when a shard was stopped by\n"
    "                       signal N\n"
    "  -j, --jobs=N         load, fit and encode with N threads (default: one per\n"
    "                       core); the results are the same for every N\n"
    "      --max-pixels=N   refuse images of more than N pixels (default 268435456,\n"
    "                       256 megapixels; 0 for no limit)\n"
    "      --max-memory=SIZE  refuse images whose decoding needs more than SIZE\n"
    "                       bytes; K, M or G for KiB, MiB or GiB (default 1G,\n"
    "                       0 for no limit)\n"
    "  -v, --verbose        one line per image as it completes, and the files\n"
    "                       passed over for their extension, by name\n"
    "  -q, --quiet          print no progress line (counters, percent, images/s,\n"
    "                       time left and the current file, on a terminal)\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "COLOR is RRGGBB, #RRGGBB, #RGB or a basic colour name (black, silver, gray,\n"
    "white, maroon, red, purple, fuchsia, green, lime, olive, yellow, navy, blue,\n"
    "teal, aqua).\n"
    "\n"
    "For photos, e.g. a web export of a library:\n"
    "  imgconv -P -s 2048x2048 -t jpeg --to-srgb --strip-gps --keep-dates \\\n"
    "          --name='{date}-{name}' Photos Web\n"
    "\n"
    "Exit status: 0 all converted, 1 some failed, 2 usage error, 128 + N stopped\n"
    "by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).\n";

namespace {

constexpr int32_t kMaxJobs = 1024;
constexpr int32_t kMaxNumberWidth = 9;

// Long options without a letter.
enum LongOption : int {
    kMaxPixelsOption = 256,
    kMaxMemoryOption,
    kShrinkOnlyOption,
    kFilterOption,
    kQualityOption,
    kBackgroundOption,
    kAutoOrientOption,
    kKeepMetadataOption,
    kNumberWidthOption,
    kNoClobberOption,
    kDryRunOption,
    kShardOption,
    kMergeReportsOption,
    kRunIdOption,
    kStripGpsOption,
    kStripOption,
    kToSrgbOption,
    kKeepAlphaOption,
    kProgressiveOption,
    kKeepDatesOption,
    kNameOption,
    kFilesFromOption,
    kLosslessOption,
};

bool ParseCount(std::string_view text, uint64_t* value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// A byte count with an optional K, M or G suffix (powers of 1024).
bool ParseMemorySize(std::string_view text, uint64_t* bytes) {
    unsigned shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                shift = 10;
                break;
            case 'M':
            case 'm':
                shift = 20;
                break;
            case 'G':
            case 'g':
                shift = 30;
                break;
            default:
                break;
        }
    }
    if (shift != 0) {
        text.remove_suffix(1);
    }
    uint64_t count = 0;
    if (!ParseCount(text, &count) || count > (UINT64_MAX >> shift)) {
        return false;
    }
    *bytes = count << shift;
    return true;
}

bool ParseNumber(std::string_view text, int32_t lowest, int32_t highest, int32_t* value) {
    uint64_t parsed = 0;
    if (!ParseCount(text, &parsed) || parsed < uint64_t(lowest) || parsed > uint64_t(highest)) {
        return false;
    }
    *value = int32_t(parsed);
    return true;
}

constexpr int32_t kMaxShards = 1000000;

// K-1 for --shard=auto/N, from a Kubernetes Indexed Job or a Slurm array.
bool ShardIndexFromEnvironment(int32_t* index) {
    if (const char* completion = std::getenv("JOB_COMPLETION_INDEX")) {
        return ParseNumber(completion, 0, kMaxShards, index);
    }
    const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
    const char* first = std::getenv("SLURM_ARRAY_TASK_MIN");
    int32_t taskId = 0;
    int32_t firstId = 0;
    if (task == nullptr || !ParseNumber(task, 0, INT32_MAX, &taskId) ||
        (first != nullptr && !ParseNumber(first, 0, INT32_MAX, &firstId)) || taskId < firstId) {
        return false;
    }
    *index = taskId - firstId;
    return true;
}

// "K/N" with 1 <= K <= N, or "auto/N".
bool ParseShard(std::string_view text, RunOptions* run, std::string* error) {
    const size_t slash = text.find('/');
    int32_t count = 0;
    if (slash == std::string_view::npos ||
        !ParseNumber(text.substr(slash + 1), 1, kMaxShards, &count)) {
        *error = "invalid shard '" + std::string(text) + "': expected K/N or auto/N";
        return false;
    }
    int32_t index = 0;
    if (text.substr(0, slash) == "auto") {
        if (!ShardIndexFromEnvironment(&index)) {
            *error = "--shard=auto needs JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID";
            return false;
        }
    } else {
        int32_t k = 0;
        if (!ParseNumber(text.substr(0, slash), 1, count, &k)) {
            *error = "invalid shard '" + std::string(text) + "': expected K from 1 to N";
            return false;
        }
        index = k - 1;
    }
    if (index >= count) {
        *error = "shard " + std::to_string(index + 1) + " is not one of " + std::to_string(count);
        return false;
    }
    run->shardIndex = index;
    run->shardCount = count;
    return true;
}

// "WxH", "Wx" or "xH"; 'X' as well as 'x'.
bool ParseSize(std::string_view text, ConvertSettings* settings) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) {
        return false;
    }
    const std::string_view width = text.substr(0, x);
    const std::string_view height = text.substr(x + 1);
    if (width.empty() && height.empty()) {
        return false;
    }
    ConvertExtras& extras = settings->extras;
    extras.anyWidth = width.empty();
    extras.anyHeight = height.empty();
    settings->width = 0;
    settings->height = 0;
    return (extras.anyWidth || ParseNumber(width, 1, INT32_MAX, &settings->width)) &&
           (extras.anyHeight || ParseNumber(height, 1, INT32_MAX, &settings->height));
}

struct NamedColor {
    const char* name;
    uint32_t rgb;
};

constexpr NamedColor kNamedColors[] = {
    {"black", 0x000000},   {"silver", 0xc0c0c0}, {"gray", 0x808080}, {"grey", 0x808080},
    {"white", 0xffffff},   {"maroon", 0x800000}, {"red", 0xff0000},  {"purple", 0x800080},
    {"fuchsia", 0xff00ff}, {"green", 0x008000},  {"lime", 0x00ff00}, {"olive", 0x808000},
    {"yellow", 0xffff00},  {"navy", 0x000080},   {"blue", 0x0000ff}, {"teal", 0x008080},
    {"aqua", 0x00ffff},
};

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return lower;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// RRGGBB, #RRGGBB, #RGB, or a basic colour name in any letter case.
bool ParseColor(std::string_view text, COLORREF* color) {
    uint32_t rgb = 0;
    bool found = false;
    const std::string lower = Lower(text);
    for (const NamedColor& named : kNamedColors) {
        if (lower == named.name) {
            rgb = named.rgb;
            found = true;
        }
    }
    if (!found) {
        const bool hash = !text.empty() && text.front() == '#';
        if (hash) {
            text.remove_prefix(1);
        }
        if (text.size() != 6 && !(hash && text.size() == 3)) {
            return false;
        }
        for (char c : text) {
            const int digit = HexDigit(c);
            if (digit < 0) {
                return false;
            }
            // #RGB stands for #RRGGBB.
            rgb = text.size() == 3 ? rgb * 256 + uint32_t(digit) * 17 : rgb * 16 + uint32_t(digit);
        }
    }
    *color = RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
    return true;
}

bool ParseType(std::string_view text, ConvertOptions* options) {
    const std::string lower = Lower(text);
    const char* extension = nullptr;
    if (lower == "bmp" || lower == "gif" || lower == "png" || lower == "jpg" || lower == "webp" ||
        lower == "avif" || lower == "jxl" || lower == "tif") {
        extension = lower.c_str();
    } else if (lower == "jpeg") {
        extension = "jpg";
    } else if (lower == "tiff") {
        extension = "tif";
    } else {
        return false;
    }
    std::memset(options->targetExt, 0, sizeof options->targetExt);
    std::memcpy(options->targetExt, extension, std::strlen(extension));
    options->convertType = true;
    return true;
}

bool CanListFolder(const std::string& path, std::string* reason) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    closedir(dir);
    return true;
}

// The unknown option getopt stopped at: a short one by its letter (it may sit
// in a bundle such as -nz), a long one as typed.
std::string OptionName(const char* argument) {
    if (optopt != 0) {
        return std::string("-") + char(optopt);
    }
    return argument;
}

}  // namespace

namespace {

// Options whose argument may come as the next word.
bool TakesNextWord(const std::string& word) {
    static const char* const kLong[] = {
        "--size",   "--type",       "--jobs",       "--quality",      "--background",
        "--filter", "--max-pixels", "--max-memory", "--number-width", "--shard",
        "--run-id", "--name",       "--files-from"};
    for (const char* name : kLong) {
        if (word == name) {
            return true;
        }
    }
    // A bundle of short options ending in one that takes an argument: -s, -nt.
    if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
        const size_t argument = word.find_first_of("stj", 1);
        return argument == word.size() - 1;
    }
    return false;
}

// "-f COLOR" and "--fill COLOR" become "--fill=COLOR" when COLOR is a colour
// and two folders remain without it; otherwise the word is a folder.
std::vector<std::string> JoinFillColors(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    std::vector<size_t> positional;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--") {
            for (size_t j = i + 1; j < words.size(); ++j) {
                positional.push_back(j);
            }
            break;
        }
        if (TakesNextWord(words[i])) {
            ++i;
        } else if (words[i].empty() || words[i][0] != '-' || words[i] == "-") {
            positional.push_back(i);
        }
    }
    std::vector<std::string> joined;
    for (size_t i = 0; i < words.size(); ++i) {
        COLORREF color = 0;
        const bool fill = words[i] == "-f" || words[i] == "--fill";
        if (fill && i + 1 < words.size() && positional.size() >= 3 &&
            std::find(positional.begin(), positional.end(), i + 1) != positional.end() &&
            ParseColor(words[i + 1], &color)) {
            joined.push_back("--fill=" + words[i + 1]);
            ++i;
        } else {
            joined.push_back(words[i]);
        }
    }
    return joined;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* error) {
    static const option kOptions[] = {
        {"size", required_argument, nullptr, 's'},
        {"fill", optional_argument, nullptr, 'f'},
        {"type", required_argument, nullptr, 't'},
        {"number", no_argument, nullptr, 'n'},
        {"quiet", no_argument, nullptr, 'q'},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {"jobs", required_argument, nullptr, 'j'},
        {"version", no_argument, nullptr, 'V'},
        {"max-pixels", required_argument, nullptr, kMaxPixelsOption},
        {"max-memory", required_argument, nullptr, kMaxMemoryOption},
        {"shrink-only", no_argument, nullptr, kShrinkOnlyOption},
        {"filter", required_argument, nullptr, kFilterOption},
        {"quality", required_argument, nullptr, kQualityOption},
        {"background", required_argument, nullptr, kBackgroundOption},
        {"auto-orient", no_argument, nullptr, kAutoOrientOption},
        {"keep-metadata", no_argument, nullptr, kKeepMetadataOption},
        {"number-width", required_argument, nullptr, kNumberWidthOption},
        {"no-clobber", no_argument, nullptr, kNoClobberOption},
        {"dry-run", no_argument, nullptr, kDryRunOption},
        {"shard", required_argument, nullptr, kShardOption},
        {"merge-reports", no_argument, nullptr, kMergeReportsOption},
        {"run-id", required_argument, nullptr, kRunIdOption},
        {"all-formats", no_argument, nullptr, 'a'},
        {"lossless", no_argument, nullptr, kLosslessOption},
        {"photo", no_argument, nullptr, 'P'},
        {"strip-gps", no_argument, nullptr, kStripGpsOption},
        {"strip", no_argument, nullptr, kStripOption},
        {"to-srgb", no_argument, nullptr, kToSrgbOption},
        {"keep-alpha", no_argument, nullptr, kKeepAlphaOption},
        {"progressive", no_argument, nullptr, kProgressiveOption},
        {"keep-dates", no_argument, nullptr, kKeepDatesOption},
        {"name", required_argument, nullptr, kNameOption},
        {"files-from", required_argument, nullptr, kFilesFromOption},
        {nullptr, 0, nullptr, 0},
    };
    std::vector<std::string> words = JoinFillColors(argc, argv);
    std::vector<char*> arguments{argv[0]};
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    argc = int(arguments.size()) - 1;
    argv = arguments.data();

    ConvertSettings& settings = line->settings;
    ConvertExtras& extras = settings.extras;
    settings.fillColor = RGB(255, 255, 255);
    opterr = 0;
    // 0, not 1: glibc then forgets the previous parse, whose bundle position
    // would point into words that are gone.
    optind = 0;
    int option;
    int32_t quality = 0;
    bool shrinkAsked = false;
    bool backgroundNamed = false;
    while ((option = getopt_long(argc, argv, ":s:f::t:j:anqvhVP", kOptions, nullptr)) != -1) {
        switch (option) {
            case 's':
                if (!ParseSize(optarg, &settings)) {
                    *error = std::string("invalid size '") + optarg +
                             "': expected WxH, Wx or xH with positive whole numbers";
                    return false;
                }
                settings.resize = true;
                break;
            case 'f':
                if (optarg != nullptr && !ParseColor(optarg, &settings.fillColor)) {
                    *error = std::string("invalid fill colour '") + optarg +
                             "': expected RRGGBB, #RRGGBB, #RGB or a colour name";
                    return false;
                }
                settings.options.fillFreeArea = true;
                break;
            case 't':
                if (!ParseType(optarg, &settings.options)) {
                    *error = std::string("invalid type '") + optarg +
                             "': expected bmp, jpeg, jpg, gif, png, webp, avif, jxl, tiff or tif";
                    return false;
                }
                break;
            case 'n':
                settings.options.convertNames = true;
                break;
            case 'a':
                extras.allFormats = true;
                break;
            case kLosslessOption:
                extras.lossless = true;
                break;
            case 'j':
                if (!ParseNumber(optarg, 1, kMaxJobs, &line->run.workers)) {
                    *error = std::string("invalid number of jobs '") + optarg +
                             "': expected a whole number from 1 to " + std::to_string(kMaxJobs);
                    return false;
                }
                break;
            case 'q':
                line->quiet = true;
                break;
            case 'v':
                line->verbose = true;
                break;
            case kMaxPixelsOption:
                if (!ParseCount(optarg, &line->run.maxPixels)) {
                    *error = std::string("invalid number of pixels '") + optarg +
                             "': expected a whole number, 0 for no limit";
                    return false;
                }
                break;
            case kMaxMemoryOption:
                if (!ParseMemorySize(optarg, &line->run.maxMemory)) {
                    *error = std::string("invalid memory size '") + optarg +
                             "': expected a whole number of bytes, with K, M or G for KiB, MiB "
                             "or GiB, 0 for no limit";
                    return false;
                }
                break;
            case kShrinkOnlyOption:
                extras.shrinkOnly = true;
                shrinkAsked = true;
                break;
            case 'P':
                // Shrink-only applies only when a size is given.
                extras.autoOrient = true;
                extras.keepMetadata = true;
                extras.smoothFilter = true;
                extras.shrinkOnly = true;
                extras.quality = 85;
                break;
            case kStripGpsOption:
                extras.stripGps = true;
                break;
            case kStripOption:
                extras.strip = true;
                break;
            case kToSrgbOption:
                extras.toSrgb = true;
                break;
            case kKeepAlphaOption:
                extras.keepAlpha = true;
                break;
            case kProgressiveOption:
                extras.progressive = true;
                break;
            case kKeepDatesOption:
                extras.keepDates = true;
                break;
            case kFilesFromOption:
                if (optarg[0] == '\0') {
                    *error = "--files-from needs a list file, or - for stdin";
                    return false;
                }
                line->filesFrom = optarg;
                break;
            case kNameOption:
                if (!CheckNamePattern(optarg, error)) {
                    return false;
                }
                extras.namePattern = optarg;
                break;
            case kFilterOption:
                if (Lower(optarg) != "nearest" && Lower(optarg) != "smooth") {
                    *error =
                        std::string("invalid filter '") + optarg + "': expected nearest or smooth";
                    return false;
                }
                extras.smoothFilter = Lower(optarg) == "smooth";
                break;
            case kQualityOption:
                if (!ParseNumber(optarg, 1, 100, &quality)) {
                    *error = std::string("invalid quality '") + optarg +
                             "': expected a whole number from 1 to 100";
                    return false;
                }
                extras.quality = uint8_t(quality);
                break;
            case kBackgroundOption:
                backgroundNamed = true;
                if (Lower(optarg) == "none") {
                    extras.hasBackground = false;
                    break;
                }
                if (!ParseColor(optarg, &extras.background)) {
                    *error = std::string("invalid background colour '") + optarg +
                             "': expected RRGGBB, #RRGGBB, #RGB or a colour name";
                    return false;
                }
                extras.hasBackground = true;
                break;
            case kAutoOrientOption:
                extras.autoOrient = true;
                break;
            case kKeepMetadataOption:
                extras.keepMetadata = true;
                break;
            case kNumberWidthOption:
                if (!ParseNumber(optarg, 1, kMaxNumberWidth, &extras.numberWidth)) {
                    *error = std::string("invalid number width '") + optarg +
                             "': expected a whole number from 1 to " +
                             std::to_string(kMaxNumberWidth);
                    return false;
                }
                break;
            case kNoClobberOption:
                extras.noClobber = true;
                break;
            case kDryRunOption:
                line->run.dryRun = true;
                break;
            case kShardOption:
                if (!ParseShard(optarg, &line->run, error)) {
                    return false;
                }
                break;
            case kMergeReportsOption:
                line->mergeReports = true;
                break;
            case kRunIdOption:
                line->runId = optarg;
                if (!IsValidRunId(line->runId)) {
                    *error = std::string("invalid run id '") + optarg +
                             "': expected 1 to 128 of A-Z a-z 0-9 . _ : @ + = -";
                    return false;
                }
                break;
            case 'h':
                line->help = true;
                return true;
            case 'V':
                line->version = true;
                return true;
            case ':':
                *error = std::string("option '") + argv[optind - 1] + "' needs an argument";
                return false;
            default:
                *error = "unknown option '" + OptionName(argv[optind - 1]) + "'";
                return false;
        }
    }
    if (settings.options.fillFreeArea && !settings.resize) {
        *error = "--fill needs --size";
        return false;
    }
    // Transparent pixels take the fill colour unless a background is named.
    if (settings.options.fillFreeArea && !backgroundNamed) {
        extras.hasBackground = true;
        extras.background = settings.fillColor;
    }
    if (!extras.namePattern.empty() && settings.options.convertNames) {
        *error = "--name and --number name the results both: choose one";
        return false;
    }
    // The copies of a sharded run could not agree on the numbers of a pattern.
    if (!extras.namePattern.empty() && line->run.shardCount > 0) {
        *error = "--name cannot be used with --shard";
        return false;
    }
    if (shrinkAsked && !settings.resize) {
        *error = "--shrink-only needs --size";
        return false;
    }
    if (!line->runId.empty() && line->run.shardCount == 0 && !line->mergeReports) {
        *error = "--run-id needs --shard or --merge-reports";
        return false;
    }
    if (line->run.shardCount > 0 && line->runId.empty() &&
        !RunIdFromEnvironment(&line->runId, error)) {
        return false;
    }
    const int folders = argc - optind;
    if (line->mergeReports) {
        if (folders != 1 || argv[optind][0] == '\0') {
            *error = "--merge-reports takes the result folder alone";
            return false;
        }
        line->reportFolder = AbsoluteFolder(argv[optind]);
        return true;
    }
    for (int i = optind; i < argc; ++i) {
        if (argv[i][0] == '\0') {
            *error = i + 1 == argc ? "missing result folder" : "missing source folder";
            return false;
        }
    }
    const bool listed = !line->filesFrom.empty();
    if (listed ? folders < 1 || folders > 2 : folders < 1) {
        *error = listed ? "--files-from takes the result folder, after an optional source folder"
                        : "missing source folder";
        return false;
    }
    if (folders < 2 && !listed) {
        *error = "missing result folder";
        return false;
    }
    line->resultFolder = AbsoluteFolder(argv[argc - 1]);
    std::string reason;
    struct stat first {};
    const bool firstExists = stat(argv[optind], &first) == 0;
    const bool folderFirst = firstExists && S_ISDIR(first.st_mode);
    if (!listed && folderFirst && folders > 2) {
        *error = std::string("unexpected argument '") + argv[optind + 2] + "'";
        return false;
    }
    // A source that is no folder, or more than one source, names files.
    const bool namesFiles = !listed && !folderFirst && (folders > 2 || firstExists);
    if (namesFiles) {
        for (int i = optind; i + 1 < argc; ++i) {
            line->sourceFiles.push_back(NormalPath(argv[i]));
        }
    } else if (folders == 2) {
        line->sourceFolder = AbsoluteFolder(argv[optind]);
        if (!CanListFolder(line->sourceFolder, &reason)) {
            *error = "cannot read source folder '" + std::string(argv[optind]) + "': " + reason;
            return false;
        }
    }
    // Checked before anything is written, so that a bad result folder fails
    // once and clearly rather than job by job. A dry run writes nothing.
    if (!line->run.dryRun && !CheckWritableFolder(line->resultFolder, &reason)) {
        *error = "cannot write result folder '" + std::string(argv[optind + 1]) + "': " + reason;
        return false;
    }
    return true;
}

bool ListSourceFiles(const CommandLine& line, std::vector<ListedFile>* files, std::string* error) {
    std::vector<std::string> paths = line.sourceFiles;
    if (!line.filesFrom.empty()) {
        std::ifstream file;
        if (line.filesFrom != "-") {
            file.open(line.filesFrom);
            if (!file) {
                *error = "cannot read list '" + line.filesFrom + "': " + std::strerror(errno);
                return false;
            }
        }
        std::istream& list = line.filesFrom == "-" ? std::cin : file;
        for (std::string path; std::getline(list, path);) {
            if (path.empty()) {
                continue;
            }
            if (path[0] != '/' && !line.sourceFolder.empty()) {
                path = line.sourceFolder + "/" + path;
            }
            paths.push_back(NormalPath(path));
        }
        if (list.bad()) {
            *error = "cannot read list '" + line.filesFrom + "'";
            return false;
        }
    }
    const std::string below = NormalPath(line.sourceFolder) + "/";
    for (const std::string& path : paths) {
        std::string resultFolder = line.resultFolder;
        // Only a file below the source folder has a sub-folder to mirror.
        if (!line.sourceFolder.empty() && path.compare(0, below.size(), below) == 0) {
            const size_t slash = path.rfind('/');
            if (slash > below.size()) {
                resultFolder += path.substr(below.size() - 1, slash - below.size() + 1);
            }
        }
        files->push_back(ListedFile{path, resultFolder});
    }
    return true;
}
