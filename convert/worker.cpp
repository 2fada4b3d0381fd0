#include "convert/worker.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "convert/dib_surface.h"
#include "convert/folder_scan.h"
#include "convert/pipeline.h"
#include "convert/progress.h"
#include "convert/result_writer.h"
#include "image/metadata.h"
#include "image/orientation.h"
#include "platform/files.h"
#include "platform/result_file.h"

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

int32_t WorkerCount() {
    if (GetRunOptions().workers > 0) {
        return GetRunOptions().workers;
    }
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return CPU_COUNT(&cores);
    }
    return std::max(1, int32_t(std::thread::hardware_concurrency()));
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

// What one run remembers between its jobs to keep every file safe.
struct RunGuard {
    std::set<std::string> sourcePaths;                // absolute, normalised
    std::map<std::string, std::string> writtenPaths;  // result -> its source
    std::set<FileId> writtenIds;
    std::set<std::string> cleanedFolders;
};

// A result may replace a file of an earlier run, never a source file, nor a
// result of this run, nor anything but a regular file.
bool MayWriteResult(const RunGuard& guard, const std::string& path, std::string* reason) {
    FileId id{};
    const bool exists = GetFileId(path, &id);
    if ((exists && g_sourceFileIds.count(id) > 0) ||
        guard.sourcePaths.count(NormalPath(path)) > 0) {
        *reason = "would overwrite a source file";
        return false;
    }
    const auto written = guard.writtenPaths.find(NormalPath(path));
    if (written != guard.writtenPaths.end() || (exists && guard.writtenIds.count(id) > 0)) {
        *reason = "result name '" + path + "' is already used in this run" +
                  (written != guard.writtenPaths.end() ? " by '" + written->second + "'" : "");
        return false;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *reason = "result name '" + path + "' exists and is not a regular file";
        return false;
    }
    return true;
}

// Creates the job's result folder; a folder met for the first time in this
// run loses the temporary files an interrupted earlier run left there.
bool MakeResultFolder(RunGuard& guard, const std::string& folder, std::string* reason) {
    EnsureDirectories(folder + "/");
    std::string why;
    if (!CheckWritableFolder(folder, &why)) {
        *reason = "cannot create folder '" + folder + "': " + why;
        return false;
    }
    if (guard.cleanedFolders.insert(folder).second) {
        RemoveStaleTemporaryFiles(folder);
    }
    return true;
}

// The heavy part of a job, which any worker may do: load, fit and encode.
struct PreparedJob {
    bool valid = false;    // the source loaded (and fitted) as an image
    bool encoded = false;  // the result is in `file` (a save, not a copy)
    CEncodedFile file;
    std::string reason;                 // why it is not valid, or not encoded
    std::vector<std::string> warnings;  // the libraries', about the source and the result
};

bool SavesResult(const ConvertJob& job) {
    return job.settings.resize || job.settings.options.convertType;
}

// Encodes a job's result for a save; a copy needs nothing more. The result
// keeps what its format holds of the source's metadata only when asked, so
// that the default output stays as it always was.
void EncodeJob(const ConvertJob& job, const CRasterImage& source, CRasterImage& result,
               PreparedJob& prepared) {
    if (SavesResult(job)) {
        if (job.settings.extras.keepMetadata) {
            CarryMetadata(source, result, OutputFormat(job), &prepared.warnings);
        } else {
            result.ClearMetadata();
        }
        prepared.encoded =
            EncodeResult(result, OutputFormat(job), &prepared.file, &prepared.reason);
        for (std::string& warning : result.m_warnings) {
            prepared.warnings.push_back(std::move(warning));
        }
    }
}

PreparedJob PrepareJob(const ConvertJob& job) {
    PreparedJob prepared;
    try {
        const ConvertSettings& settings = job.settings;
        CRasterImage image;
        if (CheckReadableFile(job.sourceFile, &prepared.reason)) {
            if (!image.Load(job.sourceFile.c_str(), job.format)) {
                prepared.reason = CodecReason(
                    image, std::string("not a readable ") + FormatName(job.format) + " file");
            }
            prepared.warnings = std::move(image.m_warnings);
        }
        if (!image.IsValid()) {
            return prepared;
        }
        // Before fitting, so that the size is fitted upright.
        if (settings.extras.autoOrient && SavesResult(job) && !ApplyOrientation(image)) {
            prepared.reason = image.m_info.errorText;
            return prepared;
        }
        if (settings.resize) {
            const std::unique_ptr<CRasterImage> fitted = FitImage(image, settings);
            prepared.valid = fitted != nullptr && fitted->IsValid();
            if (prepared.valid) {
                EncodeJob(job, image, *fitted, prepared);
            } else {
                prepared.reason = "cannot fit a " + std::to_string(image.m_header.biWidth) + "×" +
                                  std::to_string(image.m_header.biHeight) + " image into " +
                                  std::to_string(settings.width) + "×" +
                                  std::to_string(settings.height);
            }
        } else {
            prepared.valid = true;
            EncodeJob(job, image, image, prepared);
        }
    } catch (const std::bad_alloc&) {
        prepared = PreparedJob{};
        prepared.reason = "out of memory";
    } catch (const std::exception& error) {
        prepared = PreparedJob{};
        prepared.reason = error.what();
    }
    return prepared;
}

bool WriteEncoded(const PreparedJob& prepared, const std::string& path, std::string* reason) {
    if (!prepared.encoded) {
        *reason = prepared.reason;
        return false;
    }
    return WriteResult(prepared.file, path, reason);
}

// The part of a job that must follow the queue's order: name, folder,
// number, the checks and the write. True when the result was written, else
// *reason says why.
bool CommitJob(const ConvertJob& job, PreparedJob& prepared, int32_t& fileNumber, RunGuard& guard,
               std::string* reason) {
    const ConvertSettings& settings = job.settings;
    const ConvertOptions& options = settings.options;
    std::string name;
    if (!OutputName(job.sourceFile, options, &name)) {
        *reason = "the source path names no folder";
        return false;
    }
    EnsureDirectories(job.resultFolder + "/");
    if (!prepared.valid) {
        *reason = prepared.reason;
        return false;
    }
    if (options.convertNames) {
        name = NumberedName(name, fileNumber, options);
        ++fileNumber;
    }
    const std::string path = job.resultFolder + name;
    const bool save = SavesResult(job);
    const bool written = MakeResultFolder(guard, job.resultFolder, reason) &&
                         MayWriteResult(guard, path, reason) &&
                         (save ? WriteEncoded(prepared, path, reason)
                               : CopyFile(job.sourceFile, path, false, reason));
    if (!written) {
        if (save && options.convertNames) {
            --fileNumber;  // the next file takes the number back
        }
        return false;
    }
    guard.writtenPaths.emplace(NormalPath(path), job.sourceFile);
    FileId id{};
    if (GetFileId(path, &id)) {
        guard.writtenIds.insert(id);
    }
    return true;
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
    int32_t fileNumber = 1;
    int32_t succeededCount = 0;
    int32_t failedCount = 0;
    RunGuard guard;
    for (const ConvertJob& job : g_jobQueue) {
        guard.sourcePaths.insert(NormalPath(job.sourceFile));
    }

    auto commit = [&](int32_t index, PreparedJob&& prepared) {
        ConvertJob job = g_jobQueue.GetAt(index);
        IProgressHost* host = GetProgressHost();
        if (host != nullptr) {
            for (const std::string& warning : prepared.warnings) {
                host->ReportWarning(job.sourceFile, warning);
            }
        }
        bool succeeded = false;
        try {
            succeeded = CommitJob(job, prepared, fileNumber, guard, &job.failureReason);
        } catch (const std::bad_alloc&) {
            job.failureReason = "out of memory";  // fails this job only
        } catch (const std::exception& error) {
            job.failureReason = error.what();
        }
        if (succeeded) {
            ++succeededCount;
        } else {
            if ((host = GetProgressHost()) != nullptr) {
                host->ReportFailure(job.sourceFile, job.failureReason);
            }
            g_failedJobs.AddTail(job);
            ++failedCount;
        }
        ReportCounts(succeeded, succeededCount, failedCount);
    };
    RunPipeline<PreparedJob>(
        total, WorkerCount(), [](int32_t index) { return PrepareJob(g_jobQueue.GetAt(index)); },
        commit, IsStopRequested);

    // Listed after a stop too: the counters name failures the user must be
    // able to find.
    for (const ConvertJob& job : g_failedJobs) {
        if (IProgressHost* host = GetProgressHost()) {
            host->AddErrorImage(job.sourceFile, job.failureReason);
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
