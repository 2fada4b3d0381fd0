// Helpers for the engine tests: BMP trees on disk, a progress host that
// records every report, and reading a result back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "convert/progress.h"
#include "convert/request.h"
#include "image/raster_image.h"

namespace testing_support {

// A 24-bit BMP of one colour (red, green, blue), its folders made as needed.
void WriteSolidBmp(const std::string& path, int32_t width, int32_t height, uint8_t red = 40,
                   uint8_t green = 90, uint8_t blue = 200);

// Loads a BMP result; fails the test when it does not load.
void LoadBmp(const std::string& path, CRasterImage* image);

// Blue, green, red of pixel (x, y), y counted from the top.
std::vector<uint8_t> PixelAt(const CRasterImage& image, int32_t x, int32_t y);

// Every file below a folder, as paths relative to it, sorted.
std::vector<std::string> ListFiles(const std::string& folder);

ConvertSettings CopySettings();
ConvertSettings TypeSettings(const char* extension);

// How a run fits its pictures into a box: not at all, or with either
// filter, with or without filling the rest of the box.
enum class Fit { kNone, kNearest, kNearestFill, kSmooth, kSmoothFill };
inline constexpr Fit kFits[] = {Fit::kNone, Fit::kNearest, Fit::kNearestFill, Fit::kSmooth,
                                Fit::kSmoothFill};
bool Fills(Fit fit);
bool Smooth(Fit fit);
// The fit as a test name: AsIs, Nearest, NearestFill, Smooth, SmoothFill.
const char* NameOf(Fit fit);
// A run to `type`, keeping alpha or not and losslessly where the format can,
// fitted into the box and filled with `fill` as the command line's --fill
// sets it.
ConvertSettings FitSettings(Fit fit, const char* type, bool keepAlpha, int32_t boxWidth,
                            int32_t boxHeight, COLORREF fill);

// Records every report, so that a test host derives from this one and a new
// report is added here once.
struct RecordingHost : IProgressHost {
    // A report on one file (or folder): its path and the text that came with it.
    struct PathReport {
        std::string path;
        std::string text;
        bool operator==(const PathReport&) const = default;
    };

    int32_t total = 0;
    int32_t transferred = 0;
    int32_t succeeded = 0;
    int32_t failed = 0;
    int32_t skipped = 0;
    int32_t reports = 0;  // every ShowTransferred
    std::vector<std::string> errorImages;
    std::vector<std::string> errorReasons;
    std::vector<std::string> readWithAllFormats;
    std::vector<PathReport> failures;
    std::vector<PathReport> written;  // source and result (ReportSuccess)
    std::vector<PathReport> skips;    // source and result
    std::vector<PathReport> warnings;
    std::vector<std::string> passedOver;
    std::vector<PathReport> unreadFolders;
    int32_t ignored = 0;  // ReportPassedOverCounts'
    std::vector<std::pair<std::string, int32_t>> allFormatsIgnored;
    int32_t beginJobsCalls = 0;
    std::string message;
    std::string caption;
    MessageIcon icon = MessageIcon::Question;
    int32_t enableCalls = 0;
    std::vector<FolderLinkCounts> folderLinks;  // every ReportFolderLinks
    // Called after each ShowTransferred, e.g. to ask for a stop.
    std::function<void(int32_t)> onTransferred;
    std::function<void(int32_t)> onTotal;

    void ShowTotal(int32_t n) override;
    void ShowTransferred(int32_t n) override;
    void ShowSucceeded(int32_t n) override { succeeded = n; }
    void ShowFailed(int32_t n) override { failed = n; }
    void ShowSkipped(int32_t n) override { skipped = n; }
    void AddErrorImage(const std::string& text, const std::string& reason) override {
        errorImages.push_back(text);
        errorReasons.push_back(reason);
    }
    void ReportReadWithAllFormats(const std::string& sourceFile) override {
        readWithAllFormats.push_back(sourceFile);
    }
    void ReportFailure(const std::string& sourceFile, const std::string& reason) override {
        failures.push_back({sourceFile, reason});
    }
    void ReportSuccess(const std::string& sourceFile, const std::string& result) override {
        written.push_back({sourceFile, result});
    }
    void ReportSkipped(const std::string& sourceFile, const std::string& result) override {
        skips.push_back({sourceFile, result});
    }
    void ReportWarning(const std::string& sourceFile, const std::string& text) override {
        warnings.push_back({sourceFile, text});
    }
    void ReportPassedOver(const std::string& path) override { passedOver.push_back(path); }
    void ReportUnreadFolder(const std::string& path, const std::string& reason) override {
        unreadFolders.push_back({path, reason});
    }
    void ReportPassedOverCounts(
        int32_t ignoredCount,
        const std::vector<std::pair<std::string, int32_t>>& allFormatsCounts) override {
        ignored = ignoredCount;
        allFormatsIgnored = allFormatsCounts;
    }
    void ReportFolderLinks(const FolderLinkCounts& links) override { folderLinks.push_back(links); }
    void BeginJobs() override { ++beginJobsCalls; }
    void EnableConvert() override { ++enableCalls; }
    void ShowMessage(const std::string& text, const std::string& boxCaption,
                     MessageIcon boxIcon) override;
};

// Installs a host for one test and removes it again.
class ScopedHost {
public:
    explicit ScopedHost(IProgressHost* host) { SetProgressHost(host); }
    ~ScopedHost() { SetProgressHost(nullptr); }
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;
};

// RunConversion on this thread with a fresh stop flag.
void RunOnce(const std::string& source, const std::string& result, const ConvertSettings& settings);

}  // namespace testing_support
