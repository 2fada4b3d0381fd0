/*
 * Turns a name pattern into file names: CheckNamePattern vets the pattern, and ExpandNamePattern
 * then fills it in from a NameFields. Both find placeholders through PlaceholderAt, so what passes
 * the check is what the expansion replaces. The check has to come first, because expansion copies
 * an unknown placeholder as plain text instead of failing. FileDate stands apart and yields a day
 * in the form {date} uses.
 */
#include "convert/name_pattern.h"

#include <sys/stat.h>

#include <ctime>

namespace {

enum class Field { kName, kExt, kNumber, kFolderNumber, kDate };

struct Placeholder {
    const char* text;
    Field field;
};

constexpr Placeholder kPlaceholders[] = {{"{name}", Field::kName},
                                         {"{ext}", Field::kExt},
                                         {"{n}", Field::kNumber},
                                         {"{folder_n}", Field::kFolderNumber},
                                         {"{date}", Field::kDate}};

// The placeholder that starts at `at`, or null.
const Placeholder* PlaceholderAt(const std::string& pattern, size_t at) {
    // Each text ends in '}', so none is the start of another and the order of the rows does not
    // matter: {n} cannot match at {name}. A pattern cut short, such as "a{na", compares unequal
    // without a read past its end.
    for (const Placeholder& placeholder : kPlaceholders) {
        if (pattern.compare(at, std::char_traits<char>::length(placeholder.text),
                            placeholder.text) == 0) {
            return &placeholder;
        }
    }
    return nullptr;
}

std::string Padded(int32_t number, int32_t digits) {
    std::string text = std::to_string(number);
    // The width is a minimum: 7 at 3 digits becomes 007, while 1234 stays whole.
    if (int32_t(text.size()) < digits) {
        text.insert(0, size_t(digits) - text.size(), '0');
    }
    return text;
}

}  // namespace

bool CheckNamePattern(const std::string& pattern, std::string* error) {
    if (pattern.empty()) {
        *error = "the name pattern is empty";
        return false;
    }
    if (pattern.find('/') != std::string::npos) {
        *error = "the name pattern '" + pattern + "' holds a '/': results stay in their folder";
        return false;
    }
    if (pattern == "." || pattern == "..") {
        *error = "the name pattern '" + pattern + "' names no file";
        return false;
    }
    // Each '{' has to open a known placeholder, so a literal '{' is refused, while a stray '}'
    // passes.
    for (size_t at = pattern.find('{'); at != std::string::npos; at = pattern.find('{', at + 1)) {
        if (PlaceholderAt(pattern, at) == nullptr) {
            *error = "unknown placeholder in '" + pattern +
                     "': expected {name}, {ext}, {n}, {folder_n} or {date}";
            return false;
        }
    }
    return true;
}

bool NamesDate(const std::string& pattern) {
    return pattern.find("{date}") != std::string::npos;
}

std::string ExpandNamePattern(const std::string& pattern, const NameFields& fields) {
    std::string name;
    bool hasExt = false;
    for (size_t at = 0; at < pattern.size();) {
        const Placeholder* placeholder = pattern[at] == '{' ? PlaceholderAt(pattern, at) : nullptr;
        if (placeholder == nullptr) {
            name += pattern[at++];
            continue;
        }
        switch (placeholder->field) {
            case Field::kName:
                name += fields.name;
                break;
            case Field::kExt:
                name += fields.ext;
                hasExt = true;
                break;
            case Field::kNumber:
                name += Padded(fields.number, fields.digits);
                break;
            case Field::kFolderNumber:
                name += Padded(fields.folderNumber, fields.digits);
                break;
            case Field::kDate:
                name += fields.date;
                break;
        }
        // Only the pattern is scanned, so a source named {n} keeps its braces in the result.
        at += std::char_traits<char>::length(placeholder->text);
    }
    if (!hasExt && !fields.ext.empty()) {
        name += "." + fields.ext;
    }
    return name;
}

std::string FileDate(const std::string& path) {
    struct stat info {};
    tm local{};
    char text[16];
    // A four-digit year takes 11 of the 16 bytes with its terminator; a day too long for them
    // makes strftime return 0 and comes out empty.
    if (stat(path.c_str(), &info) != 0 || localtime_r(&info.st_mtim.tv_sec, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0) {
        return "";
    }
    return text;
}
