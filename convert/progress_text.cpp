/*
 * Builds the lines of text about a run from plain counts, paths and reasons, and keeps no state
 * between calls. The failure and warning lines pass each outside text through EscapeLineBreaks
 * once and add their own punctuation after that. The pace relies on DurationText for its time
 * left, and the two closing lines on files and links add their optional parts only when there is
 * something to count.
 */
#include "convert/progress_text.h"

#include <cstdio>

std::string EscapeLineBreaks(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            // The backslash is doubled so that the escapes stay unambiguous: a real line feed
            // comes out as \n, a backslash followed by the letter n as \\n.
            case '\\':
                escaped += "\\\\";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string FailureLine(const std::string& sourceFile, const std::string& reason) {
    return EscapeLineBreaks(sourceFile) + ": " + EscapeLineBreaks(reason);
}

std::string WarningLine(const std::string& path, const std::string& text) {
    return EscapeLineBreaks(path) + ": warning: " + EscapeLineBreaks(text);
}

std::string UnreadFolderLine(const std::string& folder, const std::string& reason) {
    // The reason goes in raw because WarningLine escapes it; escaping it here as well would double
    // its backslashes twice.
    return WarningLine(folder, "folder not read: " + reason);
}

std::string UnreadFoldersLine(int32_t count) {
    return "Folders not read: " + std::to_string(count);
}

std::string DurationText(double seconds) {
    // Rounding comes before the split into units, so 59.6 seconds becomes 60 and prints as 1:00,
    // not as 0:60.
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

std::string PaceText(int32_t done, int32_t total, double seconds) {
    // Keeps both divisions below from dividing by zero: by seconds here, and by a rate of zero
    // when nothing is done.
    if (done <= 0 || seconds <= 0) {
        return "";
    }
    const double rate = done / seconds;
    char speed[64];
    std::snprintf(speed, sizeof speed, "%.1f images/s, ", rate);
    // With 25 of 55 jobs done in 10 seconds the rate is 2.5, and the 30 left take 30 / 2.5 = 12
    // seconds.
    return speed + DurationText((total - done) / rate) + " left";
}

std::string PassedOverLine(int32_t ignored,
                           const std::vector<std::pair<std::string, int32_t>>& allFormatsIgnored,
                           std::string_view allFormatsName) {
    std::string line = "Files passed over for their extension: " + std::to_string(ignored);
    if (allFormatsIgnored.empty()) {
        return line;
    }
    int32_t readable = 0;
    std::string counts;
    for (const auto& [extension, count] : allFormatsIgnored) {
        readable += count;
        counts += (counts.empty() ? "" : ", ") + extension + " " + std::to_string(count);
    }
    return line + " (" + std::string(allFormatsName) + " reads " + std::to_string(readable) +
           " of them: " + counts + ")";
}

std::string FolderLinksLine(const FolderLinkCounts& links, std::string_view followName) {
    std::string left;
    const auto add = [&left](int32_t count, const std::string& why) {
        if (count > 0) {
            left += (left.empty() ? "" : ", ") + std::to_string(count) + " " + why;
        }
    };
    add(links.within, "within the source folder (walked where they lie)");
    // The wording depends on the call before it: "out of it" needs the source folder already named
    // by the "within" part, so these two calls must keep their order.
    add(links.outside, std::string(left.empty() ? "out of the source folder" : "out of it") + " (" +
                           std::string(followName) + " follows them)");
    add(links.walkedAlready, "to a folder walked already");
    std::string line = "Links to folders followed: " + std::to_string(links.followed);
    if (!left.empty()) {
        line += "; not followed: " + left;
    }
    if (links.nowhere > 0) {
        line += "; links leading nowhere: " + std::to_string(links.nowhere);
    }
    return line;
}
