#include "convert/worker.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "convert/dib_surface.h"
#include "convert/folder_scan.h"
#include "convert/progress.h"
#include "platform/files.h"

namespace {

struct TargetType {
    const char* extension;
    ImageFormat format;
};

constexpr TargetType kTargetTypes[] = {
    {"bmp", FORMAT_BMP}, {"jpg", FORMAT_JPG}, {"gif", FORMAT_GIF}, {"png", FORMAT_PNG}};

std::string TargetExtension(const ConvertOptions& options) {
    return std::string(options.targetExt, strnlen(options.targetExt, sizeof options.targetExt));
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
    return job.format;
}

bool IsStopRequested() {
    return g_stopRequested.load(std::memory_order_relaxed);
}

void PaintFill(const CDibSurface& surface, COLORREF color) {
    const uint8_t pixel[3] = {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
    uint8_t* row = surface.GetBits();
    for (int32_t y = 0; y < surface.GetHeight(); ++y, row += surface.GetRowBytes()) {
        for (int32_t x = 0; x < surface.GetWidth(); ++x) {
            std::memcpy(row + int64_t{x} * 3, pixel, 3);
        }
    }
}

// The image fitted into the job's size, as a new 24-bit image; null or not
// valid when the source is not valid or the surface cannot be made.
std::unique_ptr<CRasterImage> FitImage(CRasterImage& image, const ConvertSettings& settings) {
    FittedSize fitted{};
    if (!image.IsValid() || !FitToSize(image.m_header.biWidth, image.m_header.biHeight,
                                       settings.width, settings.height, &fitted)) {
        return nullptr;
    }
    const bool fill = settings.options.fillFreeArea;
    CDibSurface surface(fill ? settings.width : fitted.width,
                        fill ? settings.height : fitted.height);
    if (surface.IsCreated()) {
        int32_t x = 0;
        int32_t y = 0;
        if (fill) {
            PaintFill(surface, settings.fillColor);
            x = (settings.width - fitted.width) / 2;
            y = (settings.height - fitted.height) / 2;
        }
        image.Draw(surface.GetContext(), x, y, fitted.width, fitted.height);
    }
    return std::make_unique<CRasterImage>(surface.GetBitmap());
}

// Steps of one job from load to write; true when its result was written.
bool ConvertOne(const ConvertJob& job, CRasterImage& image, int32_t& fileNumber) {
    const ConvertSettings& settings = job.settings;
    const ConvertOptions& options = settings.options;
    image.Load(job.sourceFile.c_str(), job.format);
    const ImageFormat format = OutputFormat(job);

    std::unique_ptr<CRasterImage> fittedImage;
    CRasterImage* result = &image;
    if (settings.resize) {
        fittedImage = FitImage(image, settings);
        result = fittedImage.get();
    }

    std::string name;
    if (!OutputName(job.sourceFile, options, &name)) {
        return false;
    }
    EnsureDirectories(job.resultFolder + "/");
    if (result == nullptr || !result->IsValid()) {
        return false;
    }
    if (options.convertNames) {
        name = NumberedName(name, fileNumber, options);
        ++fileNumber;
    }
    const std::string path = job.resultFolder + name;
    if (settings.resize || options.convertType) {
        const bool saved = result->Save(path.c_str(), format);
        if (!saved && options.convertNames) {
            --fileNumber;  // the next file takes the number back
        }
        return saved;
    }
    return CopyFile(job.sourceFile, path, false);
}

void ReportCounts(bool succeeded, int32_t succeededCount, int32_t failedCount) {
    IProgressHost* host = GetProgressHost();
    if (host == nullptr) {
        return;
    }
    host->ShowTransferred(succeededCount + failedCount);
    if (succeeded) {
        host->ShowSucceeded(succeededCount);
    } else {
        host->ShowFailed(failedCount);
    }
}

}  // namespace

bool FitToSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
               FittedSize* fitted) {
    // Kept in double between the steps: every value is a floored integer, so
    // it is exact, and an intermediate side too large for 32 bits is caught
    // here instead of being converted.
    double w = width;
    double h = height;
    if (width != maxWidth) {
        const double f = 1.0 / (w / maxWidth);
        const double fittedWidth = std::floor(w * f);
        h = std::floor(h * f);
        w = fittedWidth;
    }
    if (h > maxHeight) {
        const double g = 1.0 / (h / maxHeight);
        const double fittedWidth = std::floor(w * g);
        h = std::floor(h * g);
        w = fittedWidth;
    }
    constexpr double kLowest = std::numeric_limits<int32_t>::min();
    constexpr double kHighest = std::numeric_limits<int32_t>::max();
    if (!(w >= kLowest && w <= kHighest && h >= kLowest && h <= kHighest)) {
        return false;
    }
    *fitted = FittedSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
    return true;
}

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

std::string NumberedName(const std::string& name, int32_t number, const ConvertOptions& options) {
    std::string numbered = "/" + std::to_string(number);
    if (options.convertType) {
        return numbered + "." + TargetExtension(options);
    }
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? numbered : numbered + name.substr(dot);
}

ConversionResult ProcessQueue() {
    g_failedJobs.RemoveAll();
    const int32_t total = g_jobQueue.GetCount();
    auto image = std::make_unique<CRasterImage>();
    int32_t fileNumber = 1;
    int32_t succeededCount = 0;
    int32_t failedCount = 0;

    for (int32_t index = 0; index < g_jobQueue.GetCount() && !IsStopRequested(); ++index) {
        const ConvertJob job = g_jobQueue.GetAt(index);
        bool succeeded = false;
        try {
            succeeded = ConvertOne(job, *image, fileNumber);
        } catch (...) {
            succeeded = false;  // a failed allocation, among others, fails the job only
        }
        if (succeeded) {
            ++succeededCount;
        } else {
            g_failedJobs.AddTail(job);
            ++failedCount;
        }
        ReportCounts(succeeded, succeededCount, failedCount);
    }
    image.reset();

    if (!IsStopRequested()) {
        for (const ConvertJob& job : g_failedJobs) {
            if (IsStopRequested()) {
                break;
            }
            if (IProgressHost* host = GetProgressHost()) {
                host->AddErrorImage(job.sourceFile, std::string());
            }
        }
    }
    g_jobQueue.RemoveAll();
    g_failedJobs.RemoveAll();

    const bool stopped = IsStopRequested();
    if (IProgressHost* host = GetProgressHost()) {
        if (stopped) {
            host->ShowMessage("Procedure stopped.", "Image convertor", MessageIcon::Exclamation);
        } else {
            host->ShowMessage("Procedure completed.", "Image convertor", MessageIcon::Question);
        }
    }
    if (IProgressHost* host = GetProgressHost()) {
        host->EnableConvert();
    }
    return ConversionResult{total, succeededCount, failedCount, stopped};
}
