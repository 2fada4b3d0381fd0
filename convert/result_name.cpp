/*
 * Turns a source path and the run's settings into a result name, in two stages, and picks the
 * format to write. OutputName cuts the name out of the path, and ResultName takes that string and
 * numbers it, expands the pattern or returns it as it is. Numbering wins over a pattern when both
 * are set, so WhatNameTakes and NamesTellSource test convertNames too and must stay in step with
 * ResultName. Nothing is kept between calls.
 */
#include "convert/result_name.h"

#include <cstring>

#include "convert/name_pattern.h"
#include "image/format_table.h"

namespace {

// targetExt may fill its whole array with no terminator, so the length is bounded by the array's
// size.
std::string TargetExtension(const ConvertOptions& options) {
    return std::string(options.targetExt, strnlen(options.targetExt, sizeof options.targetExt));
}

}  // namespace

bool OutputName(const std::string& sourceFile, const ConvertOptions& options, std::string* name) {
    const size_t slash = sourceFile.rfind('/');
    if (slash == std::string::npos) {
        return false;
    }
    *name = sourceFile.substr(slash);
    if (options.convertType) {
        // Searching the cut-out name keeps a dot in a folder's name out of it. With "png",
        // "/a.tar.gz" becomes "/a.tar.png" and "/scan" becomes "/scan.png".
        const size_t dot = name->rfind('.');
        if (dot == std::string::npos) {
            *name += '.';
        } else {
            name->erase(dot + 1);
        }
        *name += TargetExtension(options);
    }
    return true;
}

std::string NumberedName(const std::string& name, int32_t number, const ConvertOptions& options,
                         int32_t digits) {
    std::string text = std::to_string(number);
    // Compared as signed numbers, so zero or negative digits add no padding. With 3 digits, 7
    // becomes "007" and 1234 stays whole.
    if (int32_t(text.size()) < digits) {
        text.insert(0, size_t(digits) - text.size(), '0');
    }
    std::string numbered = "/" + text;
    if (options.convertType) {
        return numbered + "." + TargetExtension(options);
    }
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? numbered : numbered + name.substr(dot);
}

NameSource WhatNameTakes(const ConvertSettings& settings) {
    const std::string& pattern = settings.extras.namePattern;
    // Tested before {date}, so a pattern holding both {n} and {date} gives kLoad.
    if (settings.options.convertNames || pattern.find("{n}") != std::string::npos ||
        pattern.find("{folder_n}") != std::string::npos) {
        return NameSource::kLoad;
    }
    return pattern.find("{date}") != std::string::npos ? NameSource::kDate : NameSource::kNothing;
}

bool NamesTellSource(const ConvertSettings& settings) {
    const std::string& pattern = settings.extras.namePattern;
    return !settings.options.convertNames &&
           (pattern.empty() || pattern.find("{name}") != std::string::npos);
}

std::string ResultName(const ConvertJob& job, const std::string& name, const std::string& takenDate,
                       int32_t number, int32_t folderNumber) {
    const ConvertSettings& settings = *job.settings;
    if (settings.options.convertNames) {
        return NumberedName(name, number, settings.options, settings.extras.numberWidth);
    }
    const std::string& pattern = settings.extras.namePattern;
    if (pattern.empty()) {
        return name;
    }
    const size_t dot = name.rfind('.');
    NameFields fields;
    // Position 0 is the '/'. In "/photo.jpg" the dot is at 6, so 5 characters from position 1 give
    // "photo", and the extension is "jpg".
    fields.name = name.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
    fields.ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    fields.number = number;
    fields.folderNumber = folderNumber;
    fields.digits = settings.extras.numberWidth;
    fields.date = takenDate.empty() ? FileDate(job.sourceFile) : takenDate;
    return "/" + ExpandNamePattern(pattern, fields);
}

ImageFormat OutputFormat(const ConvertJob& job) {
    const ConvertOptions& options = job.settings->options;
    if (options.convertType) {
        // An extension that no result type has falls through to the source's format.
        if (const FormatInfo* type = FindResultFormat(TargetExtension(options))) {
            return type->code;
        }
    }
    // A source format that is not a result type (TIFF, read by name) is
    // written with allFormats as the result type of its extension.
    const FormatInfo& source = GetFormatInfo(job.format);
    if (!source.IsResultType() && job.settings->extras.allFormats) {
        if (const FormatInfo* type = FindResultFormat(source.ResultExtension())) {
            return type->code;
        }
    }
    return job.format;
}
