/*
 * Turns the text of option values into numbers and settings fields, and writes such fields back as
 * text. Decimal input goes through ParseCount: ParseNumber adds a range to it and serves sizes and
 * shards, while ParseMemorySize adds a suffix. Parsers report refusal by returning false, and only
 * ParseShard words its own message. Nothing is kept between calls; the one outside input is the
 * environment, read for an automatic shard.
 */
#include "convert/option_values.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "image/format_table.h"

namespace {

constexpr int32_t kMaxShards = 1000000;
constexpr size_t kMaxRunId = 128;

// The value is 0xRRGGBB with red in the high byte, the reverse of COLORREF, so ParseColor splits
// it before storing.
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

// K-1 for --shard=auto/N, from a Kubernetes Indexed Job or a Slurm array.
bool ShardIndexFromEnvironment(int32_t* index) {
    // This variable wins when both schedulers' are set, and a malformed value fails here instead
    // of falling through to Slurm's.
    if (const char* completion = std::getenv("JOB_COMPLETION_INDEX")) {
        return ParseNumber(completion, 0, kMaxShards, index);
    }
    const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
    const char* first = std::getenv("SLURM_ARRAY_TASK_MIN");
    int32_t taskId = 0;
    int32_t firstId = 0;
    // A Slurm array need not start at 0, so the index is the distance from its first id: task 7 of
    // an array starting at 5 gives index 2. Without the minimum, the first id counts as 0.
    // Refusing a task below the minimum keeps the index from going negative.
    if (task == nullptr || !ParseNumber(task, 0, INT32_MAX, &taskId) ||
        (first != nullptr && !ParseNumber(first, 0, INT32_MAX, &firstId)) || taskId < firstId) {
        return false;
    }
    *index = taskId - firstId;
    return true;
}

}  // namespace

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return lower;
}

bool ParseCount(std::string_view text, uint64_t* value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return false;
    }
    // from_chars stops at the first non-digit and still succeeds, so the end is compared too;
    // otherwise "12x" would pass as 12.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Both bounds must be non-negative: they are compared as unsigned 64-bit values, where a negative
// one would become huge. The range check comes before the narrowing, so the cast cannot lose
// digits.
bool ParseNumber(std::string_view text, int32_t lowest, int32_t highest, int32_t* value) {
    uint64_t parsed = 0;
    if (!ParseCount(text, &parsed) || parsed < uint64_t(lowest) || parsed > uint64_t(highest)) {
        return false;
    }
    *value = int32_t(parsed);
    return true;
}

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
    // A suffix alone, such as "K", leaves empty text here, which ParseCount refuses.
    if (shift != 0) {
        text.remove_suffix(1);
    }
    uint64_t count = 0;
    // Tests for overflow before shifting: with G the largest count is 17179869183, since one more
    // would push bits out of the 64.
    if (!ParseCount(text, &count) || count > (UINT64_MAX >> shift)) {
        return false;
    }
    *bytes = count << shift;
    return true;
}

std::string MemorySizeText(uint64_t bytes) {
    static constexpr char kSuffixes[] = "GMK";
    for (unsigned i = 0; i < 3; ++i) {
        const unsigned shift = 30 - 10 * i;
        // Suffixes are tried from the largest down, so 1572864 gives "1536K", not being a whole
        // number of M, and 1500 stays plain. Zero divides by every unit and is kept out to read
        // "0".
        if (bytes != 0 && bytes % (uint64_t{1} << shift) == 0) {
            return std::to_string(bytes >> shift) + kSuffixes[i];
        }
    }
    return std::to_string(bytes);
}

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
    // An omitted side is flagged and left at 0: "800x" gives width 800, height 0 and anyHeight
    // set. Both flags are written each time, so an earlier size leaves nothing behind.
    ConvertExtras& extras = settings->extras;
    extras.anyWidth = width.empty();
    extras.anyHeight = height.empty();
    settings->width = 0;
    settings->height = 0;
    return (extras.anyWidth || ParseNumber(width, 1, INT32_MAX, &settings->width)) &&
           (extras.anyHeight || ParseNumber(height, 1, INT32_MAX, &settings->height));
}

std::string SizeText(const ConvertSettings& settings) {
    return (settings.extras.anyWidth ? "" : std::to_string(settings.width)) + "x" +
           (settings.extras.anyHeight ? "" : std::to_string(settings.height));
}

// Returns false so that a parser can refuse and return in one statement. The value must not be
// null, as it is joined into the message.
bool RefuseValue(std::string* error, const char* what, const char* value,
                 const std::string& expected) {
    *error = std::string("invalid ") + what + " '" + value + "': expected " + expected;
    return false;
}

bool ParseColor(std::string_view text, COLORREF* color) {
    uint32_t rgb = 0;
    bool found = false;
    const std::string lower = LowerCase(text);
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
        // Three digits count only after '#': "#f80" is taken, "f80" refused.
        if (text.size() != 6 && !(hash && text.size() == 3)) {
            return false;
        }
        // Multiplying a digit by 17 doubles it, as 8 * 17 is 0x88, so "#f80" builds up 0xff,
        // 0xff88, 0xff8800.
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

std::string ColorText(COLORREF color) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    // COLORREF keeps red in its lowest byte.
    for (int shift = 0; shift < 24; shift += 8) {
        // The high half of each byte goes first, so RGB(255, 136, 0) gives "ff8800", the six-digit
        // form ParseColor takes without '#'.
        text += kDigits[(color >> (shift + 4)) & 0xF];
        text += kDigits[(color >> shift) & 0xF];
    }
    return text;
}

bool ParseType(std::string_view text, ConvertOptions* options) {
    const std::string_view extension = FindResultType(text);
    // An extension as long as the array is refused too, which keeps at least one zero byte after
    // the copied text.
    if (extension.empty() || extension.size() >= sizeof options->targetExt) {
        return false;
    }
    // Cleared whole, so a shorter extension leaves no tail of a longer one set before.
    std::memset(options->targetExt, 0, sizeof options->targetExt);
    std::memcpy(options->targetExt, extension.data(), extension.size());
    options->convertType = true;
    return true;
}

// N is parsed first because it bounds K. The stored index counts from 0, so "3/8" gives index 2
// and count 8, and `run` changes only after every check has passed.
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
    // Only an index from the environment can fail here, as a typed K is already within N: index 8
    // with "auto/8" is reported as shard 9.
    if (index >= count) {
        *error = "shard " + std::to_string(index + 1) + " is not one of " + std::to_string(count);
        return false;
    }
    run->shardIndex = index;
    run->shardCount = count;
    return true;
}

// An automatic shard is written with the number it resolved to, so the text no longer depends on
// the environment.
std::string ShardText(const RunOptions& run) {
    return std::to_string(run.shardIndex + 1) + "/" + std::to_string(run.shardCount);
}

bool IsValidRunId(const std::string& id) {
    if (id.empty() || id.size() > kMaxRunId) {
        return false;
    }
    for (char c : id) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // Spaces, slashes and bytes outside ASCII are in neither set, so one of them refuses the
        // whole id.
        if (!plain && std::string_view("._:@+=-").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}
