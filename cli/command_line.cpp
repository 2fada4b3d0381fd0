#include "cli/command_line.h"

#include <dirent.h>
#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "platform/files.h"

const char kUsageText[] =
    "Usage: imgconv [OPTION]... SOURCE_FOLDER RESULT_FOLDER\n"
    "Converts every bmp, jpg, jpeg, gif, png, tif and tiff image below SOURCE_FOLDER\n"
    "into the same sub-folder below RESULT_FOLDER. With no option the images are\n"
    "copied unchanged.\n"
    "\n"
    "  -s, --size=WxH       fit every image into W x H pixels, keeping proportions\n"
    "  -f, --fill[=COLOR]   with --size, centre it on W x H filled with COLOR\n"
    "                       (#RRGGBB or RRGGBB, default white)\n"
    "  -t, --type=TYPE      re-encode as TYPE: bmp, jpeg, jpg, gif or png\n"
    "  -n, --number         name the results 1, 2, 3, ... in processing order\n"
    "  -j, --jobs=N         load, fit and encode with N threads (default: one per\n"
    "                       core); the results are the same for every N\n"
    "      --max-pixels=N   refuse images of more than N pixels (default 268435456,\n"
    "                       256 megapixels; 0 for no limit)\n"
    "  -q, --quiet          print no progress line\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 all converted, 1 some failed, 2 usage error, 130 interrupted.\n";

namespace {

constexpr int32_t kMaxJobs = 1024;
constexpr int kMaxPixelsOption = 256;  // long option only

bool ParseCount(std::string_view text, uint64_t* value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc{} && end == text.data() + text.size();
}

bool ParsePositive(std::string_view text, int32_t* value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc{} && end == text.data() + text.size() && *value > 0;
}

bool ParseSize(std::string_view text, ConvertSettings* settings) {
    const size_t x = text.find('x');
    return x != std::string_view::npos && ParsePositive(text.substr(0, x), &settings->width) &&
           ParsePositive(text.substr(x + 1), &settings->height);
}

bool ParseColor(std::string_view text, COLORREF* color) {
    if (!text.empty() && text.front() == '#') {
        text.remove_prefix(1);
    }
    if (text.size() != 6) {
        return false;
    }
    uint32_t rgb = 0;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool lower = c >= 'a' && c <= 'f';
        const bool upper = c >= 'A' && c <= 'F';
        if (!digit && !lower && !upper) {
            return false;
        }
        rgb = rgb * 16 + uint32_t(digit ? c - '0' : (lower ? c - 'a' : c - 'A') + 10);
    }
    *color = RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
    return true;
}

bool ParseType(std::string_view text, ConvertOptions* options) {
    const char* extension = nullptr;
    if (text == "bmp" || text == "gif" || text == "png" || text == "jpg") {
        extension = text.data();
    } else if (text == "jpeg") {
        extension = "jpg";
    } else {
        return false;
    }
    std::memset(options->targetExt, 0, sizeof options->targetExt);
    std::memcpy(options->targetExt, extension, 3);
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

bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* error) {
    static const option kOptions[] = {
        {"size", required_argument, nullptr, 's'},
        {"fill", optional_argument, nullptr, 'f'},
        {"type", required_argument, nullptr, 't'},
        {"number", no_argument, nullptr, 'n'},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"jobs", required_argument, nullptr, 'j'},
        {"max-pixels", required_argument, nullptr, kMaxPixelsOption},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    ConvertSettings& settings = line->settings;
    settings.fillColor = RGB(255, 255, 255);
    opterr = 0;
    optind = 1;
    int option;
    while ((option = getopt_long(argc, argv, ":s:f::t:j:nqhV", kOptions, nullptr)) != -1) {
        switch (option) {
            case 's':
                if (!ParseSize(optarg, &settings)) {
                    *error = std::string("invalid size '") + optarg +
                             "': expected WxH with positive whole numbers";
                    return false;
                }
                settings.resize = true;
                break;
            case 'f':
                if (optarg != nullptr && !ParseColor(optarg, &settings.fillColor)) {
                    *error = std::string("invalid fill colour '") + optarg +
                             "': expected #RRGGBB or RRGGBB";
                    return false;
                }
                settings.options.fillFreeArea = true;
                break;
            case 't':
                if (!ParseType(optarg, &settings.options)) {
                    *error = std::string("invalid type '") + optarg +
                             "': expected bmp, jpeg, jpg, gif or png";
                    return false;
                }
                break;
            case 'n':
                settings.options.convertNames = true;
                break;
            case 'j':
                if (!ParsePositive(optarg, &line->run.workers) || line->run.workers > kMaxJobs) {
                    *error = std::string("invalid number of jobs '") + optarg +
                             "': expected a whole number from 1 to " + std::to_string(kMaxJobs);
                    return false;
                }
                break;
            case 'q':
                line->quiet = true;
                break;
            case kMaxPixelsOption:
                if (!ParseCount(optarg, &line->maxPixels)) {
                    *error = std::string("invalid number of pixels '") + optarg +
                             "': expected a whole number, 0 for no limit";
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
    const int folders = argc - optind;
    if (folders < 1 || argv[optind][0] == '\0') {
        *error = "missing source folder";
        return false;
    }
    if (folders < 2 || argv[optind + 1][0] == '\0') {
        *error = "missing result folder";
        return false;
    }
    if (folders > 2) {
        *error = std::string("unexpected argument '") + argv[optind + 2] + "'";
        return false;
    }
    line->sourceFolder = AbsoluteFolder(argv[optind]);
    line->resultFolder = AbsoluteFolder(argv[optind + 1]);
    std::string reason;
    if (!CanListFolder(line->sourceFolder, &reason)) {
        *error = "cannot read source folder '" + std::string(argv[optind]) + "': " + reason;
        return false;
    }
    // Checked before anything is written, so that a bad result folder fails
    // once and clearly rather than job by job.
    if (!CheckWritableFolder(line->resultFolder, &reason)) {
        *error = "cannot write result folder '" + std::string(argv[optind + 1]) + "': " + reason;
        return false;
    }
    return true;
}
