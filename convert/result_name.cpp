#include "convert/result_name.h"

#include <cstring>

namespace {

struct TargetType {
    const char* extension;
    ImageFormat format;
};

constexpr TargetType kTargetTypes[] = {
    {"bmp", FORMAT_BMP},   {"jpg", FORMAT_JPG},   {"gif", FORMAT_GIF}, {"png", FORMAT_PNG},
    {"webp", FORMAT_WEBP}, {"avif", FORMAT_AVIF}, {"jxl", FORMAT_JXL}, {"tif", FORMAT_TIF_DEFLATE}};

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

ImageFormat OutputFormat(const ConvertJob& job) {
    const ConvertOptions& options = job.settings.options;
    if (options.convertType) {
        const std::string extension = TargetExtension(options);
        for (const TargetType& type : kTargetTypes) {
            if (extension == type.extension) {
                return type.format;
            }
        }
    }
    // TIFF is otherwise written only by name, which a result cannot use.
    if (job.format == FORMAT_TIF && job.settings.extras.allFormats) {
        return FORMAT_TIF_DEFLATE;
    }
    return job.format;
}
