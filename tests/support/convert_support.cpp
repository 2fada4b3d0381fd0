/*
 * Covers the steps around a conversion: writing sources, building settings, running, and reading
 * results back. Settings build up in layers, FitSettings on TypeSettings on CopySettings, so a
 * change to a lower one reaches the rest. Pixels are addressed through pBits and rowBytes as
 * 24-bit blue, green, red.
 */
#include "tests/support/convert_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

void WriteSolidBmp(const std::string& path, int32_t width, int32_t height, uint8_t red,
                   uint8_t green, uint8_t blue) {
    CRasterImage image;
    if (image.Create(width, height, 24) == nullptr) {
        throw std::runtime_error("Create failed");
    }
    for (int32_t y = 0; y < height; ++y) {
        // Steps by rowBytes because BMP rows are padded to four bytes: 5 pixels take 15 bytes but
        // fill 16.
        uint8_t* row = image.m_info.pBits + int64_t{y} * image.m_info.rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            row[x * 3] = blue;
            row[x * 3 + 1] = green;
            row[x * 3 + 2] = red;
        }
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (!image.Save(path.c_str(), FORMAT_BMP)) {
        throw std::runtime_error("cannot write " + path);
    }
}

void LoadBmp(const std::string& path, CRasterImage* image) {
    // A failed assertion returns from this helper only; the calling test runs on with an unloaded
    // image unless it checks for the failure.
    ASSERT_TRUE(image->Load(path.c_str(), FORMAT_BMP)) << path;
}

std::vector<uint8_t> PixelAt(const CRasterImage& image, int32_t x, int32_t y) {
    // Rows are stored bottom up: at height 23, y = 0 is row 22.
    const int32_t row = image.m_header.biHeight - 1 - y;
    const uint8_t* p = image.m_info.pBits + int64_t{row} * image.m_info.rowBytes + x * 3;
    return {p[0], p[1], p[2]};
}

std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> files;
    if (!std::filesystem::exists(folder)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
        }
    }
    // Directory iteration has no fixed order, so sorting lets tests compare with a literal list.
    std::sort(files.begin(), files.end());
    return files;
}

ConvertSettings CopySettings() {
    ConvertSettings settings{};
    settings.fillColor = RGB(255, 255, 255);
    return settings;
}

ConvertSettings TypeSettings(const char* extension) {
    ConvertSettings settings = CopySettings();
    settings.options.convertType = true;
    // Copies no terminator: the text ends at the zeros CopySettings left, so the extension must be
    // shorter than targetExt.
    std::memcpy(settings.options.targetExt, extension, std::strlen(extension));
    return settings;
}

bool Fills(Fit fit) {
    return fit == Fit::kNearestFill || fit == Fit::kSmoothFill;
}

bool Smooth(Fit fit) {
    return fit == Fit::kSmooth || fit == Fit::kSmoothFill;
}

const char* NameOf(Fit fit) {
    // Indexed by the enum's value, so the order must match Fit's: kSmooth is 3, "Smooth".
    static const char* const kNames[] = {"AsIs", "Nearest", "NearestFill", "Smooth", "SmoothFill"};
    return kNames[static_cast<int>(fit)];
}

ConvertSettings FitSettings(Fit fit, const char* type, bool keepAlpha, int32_t boxWidth,
                            int32_t boxHeight, COLORREF fill) {
    ConvertSettings settings = TypeSettings(type);
    settings.extras.keepAlpha = keepAlpha;
    settings.extras.lossless = true;
    // Without a fit, the box and fill arguments are ignored and the fill colour stays white.
    if (fit != Fit::kNone) {
        settings.resize = true;
        settings.width = boxWidth;
        settings.height = boxHeight;
        settings.options.fillFreeArea = Fills(fit);
        settings.fillColor = fill;
        settings.extras.smoothFilter = Smooth(fit);
        settings.extras.hasBackground = Fills(fit);
        settings.extras.background = fill;
    }
    return settings;
}

void RecordingHost::ShowTotal(int32_t n) {
    total = n;
    if (onTotal) {
        onTotal(n);
    }
}

void RecordingHost::ShowTransferred(int32_t n) {
    // Stored before the callback runs, so the callback already sees the new count.
    transferred = n;
    ++reports;
    if (onTransferred) {
        onTransferred(n);
    }
}

void RecordingHost::ShowMessage(const std::string& text, const std::string& boxCaption,
                                MessageIcon boxIcon) {
    message = text;
    caption = boxCaption;
    icon = boxIcon;
}

void RunOnce(const std::string& source, const std::string& result,
             const ConvertSettings& settings) {
    // The flag is global, so a stop requested in an earlier run would otherwise still be set here.
    // A test has to request its stop during the run, for instance from onTransferred.
    g_stopRequested = false;
    RunConversion(source, result, settings);
}

}  // namespace testing_support
