#include "convert/worker.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "convert/dib_surface.h"
#include "convert/folder_scan.h"
#include "convert/name_pattern.h"
#include "convert/pipeline.h"
#include "convert/progress.h"
#include "convert/resample.h"
#include "convert/result_writer.h"
#include "image/color_convert.h"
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

// Whether the picture's place (x, y from the top left) lies whole on the
// canvas: then drawing the picture paints every pixel of it.
bool LiesInside(const CDibSurface& surface, int32_t x, int32_t y, FittedSize picture) {
    return x >= 0 && y >= 0 && picture.width >= 1 && picture.height >= 1 &&
           int64_t{x} + picture.width <= surface.GetWidth() &&
           int64_t{y} + picture.height <= surface.GetHeight();
}

// Paints the fill colour everywhere but the picture's place when that lies
// inside the canvas: the picture covers it next.
void PaintFill(const CDibSurface& surface, COLORREF color, int32_t x, int32_t y,
               FittedSize picture) {
    const uint8_t pixel[3] = {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
    const int32_t width = surface.GetWidth();
    const int32_t height = surface.GetHeight();
    std::vector<uint8_t> colorRow(size_t(width) * 3);
    for (int32_t column = 0; column < width; ++column) {
        std::memcpy(&colorRow[size_t(column) * 3], pixel, 3);
    }
    const bool inside = LiesInside(surface, x, y, picture);
    const int64_t rowBytes = surface.GetRowBytes();
    for (int32_t fromTop = 0; fromTop < height; ++fromTop) {
        uint8_t* row = surface.GetBits() + int64_t{height - 1 - fromTop} * rowBytes;
        if (inside && fromTop >= y && fromTop < y + picture.height) {
            const auto right = size_t(x) + size_t(picture.width);
            std::memcpy(row, colorRow.data(), size_t(x) * 3);
            std::memcpy(row + right * 3, colorRow.data(), (size_t(width) - right) * 3);
        } else {
            std::memcpy(row, colorRow.data(), colorRow.size());
        }
    }
}

// With the smooth filter the fitted picture is resampled straight into its
// place on the canvas; otherwise, or where a side is empty, the platform's
// nearest-pixel stretch draws it (and paints nothing for an empty side).
// False when resampling fails.
bool PaintPicture(CRasterImage& image, const CDibSurface& surface, int32_t x, int32_t y,
                  FittedSize picture, bool smooth) {
    const bool inside = LiesInside(surface, x, y, picture);
    if (!smooth || !inside) {
        return image.Draw(surface.GetContext(), x, y, picture.width, picture.height) || !inside;
    }
    // y counts from the top; the surface's rows go bottom row first.
    const int64_t bottomRow = int64_t{surface.GetHeight()} - y - picture.height;
    uint8_t* first = surface.GetBits() + bottomRow * surface.GetRowBytes() + int64_t{x} * 3;
    return ResampleInto(image, first, surface.GetRowBytes(), picture.width, picture.height);
}

// The image fitted into the job's size, as a new 24-bit image; null or not
// valid when the source is not valid or the surface cannot be made. `source`
// is the size the fit starts from: the file's, which a decoder that shrank
// the picture while loading no longer shows in the image.
std::unique_ptr<CRasterImage> FitImage(CRasterImage& image, FittedSize source,
                                       const ConvertSettings& settings) {
    const ConvertExtras& extras = settings.extras;
    FittedSize fitted{};
    if (!image.IsValid() ||
        !FitToSize(source.width, source.height, settings.width, settings.height, extras, &fitted)) {
        return nullptr;
    }
    const bool fill = settings.options.fillFreeArea;
    // A free side of a filled canvas is as long as the picture's.
    const int32_t canvasWidth = fill && !extras.anyWidth ? settings.width : fitted.width;
    const int32_t canvasHeight = fill && !extras.anyHeight ? settings.height : fitted.height;
    CDibSurface surface(canvasWidth, canvasHeight);
    if (surface.IsCreated()) {
        int32_t x = 0;
        int32_t y = 0;
        if (fill) {
            x = (canvasWidth - fitted.width) / 2;
            y = (canvasHeight - fitted.height) / 2;
            PaintFill(surface, settings.fillColor, x, y, fitted);
        }
        if (!PaintPicture(image, surface, x, y, fitted, extras.smoothFilter)) {
            return nullptr;
        }
    }
    return std::make_unique<CRasterImage>(surface.GetBitmap());
}

// The smooth filter keeps at least this many source pixels per result pixel
// when the JPEG decoder shrinks, so the filter, not the decoder's block
// scaling, shapes the result.
constexpr int64_t kShrinkMargin = 2;

// A decoder's question, with the file's size, for the smallest size it may
// decode at or the size of the nearest-pixel stretch; the size is kept for
// the fit.
struct SizeQuestion {
    const ConvertSettings* settings;
    FittedSize source;
    bool asked;
};

void SmallestDecode(void* context, int32_t width, int32_t height, int32_t* minWidth,
                    int32_t* minHeight) {
    SizeQuestion& question = *static_cast<SizeQuestion*>(context);
    question.source = FittedSize{width, height};
    question.asked = true;
    const ConvertSettings& settings = *question.settings;
    FittedSize fitted{};
    *minWidth = width;
    *minHeight = height;
    if (FitToSize(width, height, settings.width, settings.height, settings.extras, &fitted) &&
        fitted.width >= 1 && fitted.height >= 1) {
        // Both below 2^31, so the products fit in 64 bits.
        *minWidth = int32_t(std::min<int64_t>(fitted.width * kShrinkMargin, width));
        *minHeight = int32_t(std::min<int64_t>(fitted.height * kShrinkMargin, height));
    }
}

// The fit draws the picture with the nearest-pixel stretch, so a decoder may
// make that stretch itself when it only shrinks, and no full-size picture is
// held. Not for a picture the fit turns first: a mirror would take other
// pixels.
bool StretchedDecode(void* context, int32_t width, int32_t height, uint16_t orientation,
                     int32_t* toWidth, int32_t* toHeight) {
    SizeQuestion& question = *static_cast<SizeQuestion*>(context);
    question.source = FittedSize{width, height};
    question.asked = true;
    const ConvertSettings& settings = *question.settings;
    const bool turned = settings.extras.autoOrient && orientation >= 2 && orientation <= 8;
    FittedSize fitted{};
    if (turned ||
        !FitToSize(width, height, settings.width, settings.height, settings.extras, &fitted)) {
        return false;
    }
    *toWidth = fitted.width;
    *toHeight = fitted.height;
    return true;
}

// What one run remembers between its jobs to keep every file safe.
struct RunGuard {
    std::set<std::string> sourcePaths;                // absolute, normalised
    std::map<std::string, std::string> writtenPaths;  // result -> its source
    std::set<FileId> writtenIds;
    std::set<std::string> cleanedFolders;
    std::map<std::string, int32_t> folderNumbers;  // result folder -> its next {folder_n}
    // In a sharded run no copy knows what the others wrote, so a result name
    // belongs to the first job in queue order that names it, written or not.
    std::map<std::string, std::string> claimedPaths;  // result -> its source
};

// A result may replace a file of an earlier run, never a source file, nor a
// result of this run, nor anything but a regular file.
bool MayWriteResult(const RunGuard& guard, const std::string& path, const std::string& source,
                    std::string* reason) {
    FileId id{};
    const bool exists = GetFileId(path, &id);
    if ((exists && g_sourceTree.fileIds.count(id) > 0) ||
        guard.sourcePaths.count(NormalPath(path)) > 0) {
        *reason = "would overwrite a source file";
        return false;
    }
    const auto claimed = guard.claimedPaths.find(NormalPath(path));
    if (claimed != guard.claimedPaths.end() && claimed->second != source) {
        *reason =
            "result name '" + path + "' is already used in this run by '" + claimed->second + "'";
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
    if (!EnsureResultFolder(g_sourceTree.resultRoot, folder, true, reason)) {
        return false;
    }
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
    bool encoded = false;  // the result is in `file` or `written` (a save, not a copy)
    CEncodedFile file;
    std::unique_ptr<CTemporaryFile> written;  // the result's bytes, not yet named
    std::string reason;                       // why it is not valid, or not encoded
    std::vector<std::string> warnings;        // the libraries', about the source and the result
    std::string takenDate;                    // YYYY-MM-DD from EXIF, for a name's {date}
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
        const ConvertExtras& extras = job.settings.extras;
        if (extras.keepMetadata && !extras.strip) {
            CarryMetadata(source, result, OutputFormat(job), extras.stripGps, &prepared.warnings);
        } else {
            result.ClearMetadata();
        }
        result.m_info.jpegQuality = extras.jpegQuality;
        result.m_info.jpegProgressive = extras.progressive;
        prepared.encoded =
            EncodeResult(result, OutputFormat(job), &prepared.file, &prepared.reason);
        for (std::string& warning : result.m_warnings) {
            prepared.warnings.push_back(std::move(warning));
        }
    }
}

// Writing a large result costs as much as decoding it, so a worker writes
// it into a temporary file in the result folder ahead of the committer,
// which only names it. Where the folder is not there yet, or the write
// fails, the committer writes as usual, so folders and messages keep the
// queue's order.
void WriteAhead(const ConvertJob& job, PreparedJob& prepared) {
    std::string name;
    std::string link;
    struct stat folder {};
    if (!prepared.encoded || GetRunOptions().dryRun ||
        !OutputName(job.sourceFile, job.settings.options, &name) ||
        !EnsureResultFolder(g_sourceTree.resultRoot, job.resultFolder, false, &link) ||
        stat(job.resultFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        return;
    }
    auto temporary = std::make_unique<CTemporaryFile>();
    std::string reason;
    if (WriteTemporary(prepared.file, job.resultFolder + name, temporary.get(), &reason)) {
        prepared.written = std::move(temporary);
        prepared.file = CEncodedFile{};
    }
}

PreparedJob PrepareJob(const ConvertJob& job) {
    PreparedJob prepared;
    if (GetRunOptions().dryRun) {
        prepared.valid = true;  // nothing is read or written
        return prepared;
    }
    try {
        const ConvertSettings& settings = job.settings;
        CRasterImage image;
        FittedSize source{};
        if (CheckReadableFile(job.sourceFile, &prepared.reason)) {
            if (!LoadSource(job, &image, &source)) {
                prepared.reason = CodecReason(
                    image, std::string("not a readable ") + FormatName(job.format) + " file");
            }
            prepared.warnings = std::move(image.m_warnings);
            if (!settings.extras.namePattern.empty() && !image.m_exif.empty()) {
                prepared.takenDate = ExifDateTaken(image.m_exif.data(), image.m_exif.size());
            }
        }
        if (!image.IsValid()) {
            return prepared;
        }
        // Before fitting, so that the size is fitted upright.
        if (settings.extras.autoOrient && SavesResult(job)) {
            const bool turnsSides = image.m_orientation >= 5 && image.m_orientation <= 8;
            if (!ApplyOrientation(image)) {
                prepared.reason = image.m_info.errorText;
                return prepared;
            }
            if (turnsSides) {
                std::swap(source.width, source.height);
            }
        }
        // Before fitting, so that the fit blends colours in sRGB.
        if (settings.extras.toSrgb && SavesResult(job) &&
            !ConvertToSrgb(image, &prepared.warnings, &prepared.reason)) {
            return prepared;
        }
        if (settings.resize) {
            const std::unique_ptr<CRasterImage> fitted = FitImage(image, source, settings);
            prepared.valid = fitted != nullptr && fitted->IsValid();
            if (prepared.valid) {
                EncodeJob(job, image, *fitted, prepared);
            } else {
                prepared.reason = "cannot fit a " + std::to_string(source.width) + "×" +
                                  std::to_string(source.height) + " image into " +
                                  std::to_string(settings.width) + "×" +
                                  std::to_string(settings.height);
            }
        } else {
            prepared.valid = true;
            EncodeJob(job, image, image, prepared);
        }
        WriteAhead(job, prepared);
    } catch (const std::bad_alloc&) {
        prepared = PreparedJob{};
        prepared.reason = "out of memory";
    } catch (const std::exception& error) {
        prepared = PreparedJob{};
        prepared.reason = error.what();
    } catch (...) {
        // Nothing may leave a worker thread, and every failure says why.
        prepared = PreparedJob{};
        prepared.reason = "unexpected error";
    }
    return prepared;
}

bool WriteEncoded(const PreparedJob& prepared, const std::string& path, std::string* reason) {
    if (!prepared.encoded) {
        *reason = prepared.reason;
        return false;
    }
    if (prepared.written != nullptr) {
        return prepared.written->CommitAs(path, reason);
    }
    return WriteResult(prepared.file, path, reason);
}

// What a name pattern takes from a job whose plain result name is `name`.
NameFields PatternFields(const ConvertJob& job, const std::string& name,
                         const PreparedJob& prepared, int32_t number, int32_t folderNumber) {
    const size_t dot = name.rfind('.');
    NameFields fields;
    // name starts with '/', so a dot at 0 cannot be; a name without one has no extension.
    fields.name = name.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
    fields.ext = job.settings.options.convertType ? TargetExtension(job.settings.options)
                 : dot == std::string::npos       ? ""
                                                  : name.substr(dot + 1);
    fields.number = number;
    fields.folderNumber = folderNumber;
    fields.digits = job.settings.extras.numberWidth;
    fields.date = prepared.takenDate.empty() ? FileDate(job.sourceFile) : prepared.takenDate;
    return fields;
}

enum class JobOutcome { kWritten, kSkipped, kFailed };

// The part of a job that must follow the queue's order: name, folder,
// number, the checks and the write. *resultPath is the result's path once
// named; on kFailed *reason says why.
JobOutcome CommitJob(const ConvertJob& job, PreparedJob& prepared, int32_t& fileNumber,
                     RunGuard& guard, std::string* resultPath, std::string* reason) {
    const ConvertSettings& settings = job.settings;
    const ConvertOptions& options = settings.options;
    const bool dryRun = GetRunOptions().dryRun;
    std::string name;
    if (!OutputName(job.sourceFile, options, &name)) {
        *reason = "the source path names no folder";
        return JobOutcome::kFailed;
    }
    std::string link;  // refused with its reason when the result is written
    if (!dryRun) {
        EnsureResultFolder(g_sourceTree.resultRoot, job.resultFolder, true, &link);
    }
    if (!prepared.valid) {
        *reason = prepared.reason;
        return JobOutcome::kFailed;
    }
    const std::string& pattern = settings.extras.namePattern;
    int32_t* folderNumber = nullptr;
    if (options.convertNames) {
        name = NumberedName(name, fileNumber, options, settings.extras.numberWidth);
        ++fileNumber;
    } else if (!pattern.empty()) {
        folderNumber = &guard.folderNumbers.try_emplace(job.resultFolder, 1).first->second;
        name = "/" + ExpandNamePattern(
                         pattern, PatternFields(job, name, prepared, fileNumber, *folderNumber));
        ++fileNumber;
        ++*folderNumber;
    }
    const std::string path = job.resultFolder + name;
    *resultPath = path;
    if (dryRun) {
        return JobOutcome::kWritten;
    }
    if (settings.extras.noClobber && std::filesystem::exists(path)) {
        return JobOutcome::kSkipped;
    }
    const bool save = SavesResult(job);
    const bool written = MakeResultFolder(guard, job.resultFolder, reason) &&
                         MayWriteResult(guard, path, job.sourceFile, reason) &&
                         (save ? WriteEncoded(prepared, path, reason)
                               : CopyFile(job.sourceFile, path, false, reason));
    if (!written) {
        if (save && (options.convertNames || folderNumber != nullptr)) {
            --fileNumber;  // the next file takes the number back
        }
        if (save && folderNumber != nullptr) {
            --*folderNumber;
        }
        return JobOutcome::kFailed;
    }
    // A copy has the source's dates already.
    std::string why;
    if (save && settings.extras.keepDates && !CopyFileDates(job.sourceFile, path, &why)) {
        if (IProgressHost* host = GetProgressHost()) {
            host->ReportWarning(job.sourceFile, "date not kept: " + why);
        }
    }
    guard.writtenPaths.emplace(NormalPath(path), job.sourceFile);
    FileId id{};
    if (GetFileId(path, &id)) {
        guard.writtenIds.insert(id);
    }
    return JobOutcome::kWritten;
}

void ReportCounts(JobOutcome outcome, int32_t succeededCount, int32_t failedCount,
                  int32_t skippedCount) {
    IProgressHost* host = GetProgressHost();
    if (host == nullptr) {
        return;
    }
    host->ShowTransferred(succeededCount + failedCount + skippedCount);
    if (outcome == JobOutcome::kWritten) {
        host->ShowSucceeded(succeededCount);
    } else if (outcome == JobOutcome::kFailed) {
        host->ShowFailed(failedCount);
    }
}

}  // namespace

bool FitToSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
               FittedSize* fitted) {
    return FitToSize(width, height, maxWidth, maxHeight, ConvertExtras{}, fitted);
}

bool FitToSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
               const ConvertExtras& extras, FittedSize* fitted) {
    // Kept in double between the steps: every value is a floored integer, so
    // it is exact, and an intermediate side too large for 32 bits is caught
    // here instead of being converted.
    double w = width;
    double h = height;
    const auto scale = [&w, &h](double side, int32_t target) {
        const double factor = 1.0 / (side / target);
        const double fittedWidth = std::floor(w * factor);
        h = std::floor(h * factor);
        w = fittedWidth;
    };
    const bool withinBox =
        (extras.anyWidth || width <= maxWidth) && (extras.anyHeight || height <= maxHeight);
    if (!(extras.shrinkOnly && withinBox)) {
        if (!extras.anyWidth && width != maxWidth) {
            scale(w, maxWidth);
        }
        // With the width free the height is fitted both ways; otherwise the
        // height only ever shrinks.
        if (!extras.anyHeight && (extras.anyWidth ? h != maxHeight : h > maxHeight)) {
            scale(h, maxHeight);
        }
    }
    constexpr double kLowest = std::numeric_limits<int32_t>::min();
    constexpr double kHighest = std::numeric_limits<int32_t>::max();
    if (!(w >= kLowest && w <= kHighest && h >= kLowest && h <= kHighest)) {
        return false;
    }
    *fitted = FittedSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
    return true;
}

bool LoadSource(const ConvertJob& job, CRasterImage* image, FittedSize* sourceSize) {
    const ConvertSettings& settings = job.settings;
    LoadHints& hints = image->m_info.loadHints;
    hints = LoadHints{};
    // A GIF keeps its transparent colour in its palette unless the result is
    // 24-bit anyway: a resize, or a JPEG.
    const bool gifTo24 = settings.resize || OutputFormat(job) == FORMAT_JPG;
    if (settings.extras.hasBackground && (job.format != FORMAT_GIF || gifTo24)) {
        hints.hasBackground = true;
        hints.background = settings.extras.background;
    }
    SizeQuestion question{&settings, FittedSize{}, false};
    if (settings.resize) {
        if (settings.extras.smoothFilter) {
            hints.minimumSize = SmallestDecode;
        } else {
            hints.stretchSize = StretchedDecode;
        }
        hints.context = &question;
    }
    const bool loaded = image->Load(job.sourceFile.c_str(), job.format);
    // The question lives on this frame; nothing may ask it after the load.
    image->m_info.loadHints = LoadHints{};
    *sourceSize = question.asked ? question.source
                                 : FittedSize{image->m_header.biWidth, image->m_header.biHeight};
    return loaded;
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

ConversionResult ProcessQueue() {
    g_failedJobs.RemoveAll();
    const int32_t total = g_jobQueue.GetCount();
    int32_t fileNumber = 1;
    int32_t succeededCount = 0;
    int32_t failedCount = 0;
    int32_t skippedCount = 0;
    RunGuard guard;
    for (const ConvertJob& job : g_jobQueue) {
        guard.sourcePaths.insert(NormalPath(job.sourceFile));
    }

    // The queue positions this copy of the run takes.
    const RunOptions& run = GetRunOptions();
    std::vector<int32_t> positions;
    for (int32_t position = 0; position < total; ++position) {
        if (run.shardCount <= 0 || position % run.shardCount == run.shardIndex) {
            positions.push_back(position);
        }
    }
    if (run.shardCount > 0) {
        if (IProgressHost* host = GetProgressHost()) {
            host->ShowTotal(int32_t(positions.size()));
        }
        for (int32_t position = 0; position < total; ++position) {
            const ConvertJob& job = g_jobQueue.GetAt(position);
            std::string name;
            if (OutputName(job.sourceFile, job.settings.options, &name)) {
                if (job.settings.options.convertNames) {
                    name = NumberedName(name, position + 1, job.settings.options,
                                        job.settings.extras.numberWidth);
                }
                guard.claimedPaths.emplace(NormalPath(job.resultFolder + name), job.sourceFile);
            }
        }
    }

    auto commit = [&](int32_t item, PreparedJob&& prepared) {
        const int32_t index = positions[size_t(item)];
        if (run.shardCount > 0) {
            fileNumber = index + 1;  // every copy knows the number without the others
        }
        ConvertJob job = g_jobQueue.GetAt(index);
        IProgressHost* host = GetProgressHost();
        if (host != nullptr) {
            for (const std::string& warning : prepared.warnings) {
                host->ReportWarning(job.sourceFile, warning);
            }
        }
        JobOutcome outcome = JobOutcome::kFailed;
        std::string resultPath;
        try {
            outcome = CommitJob(job, prepared, fileNumber, guard, &resultPath, &job.failureReason);
        } catch (const std::bad_alloc&) {
            job.failureReason = "out of memory";  // fails this job only
        } catch (const std::exception& error) {
            job.failureReason = error.what();
        } catch (...) {
            job.failureReason = "unexpected error";
        }
        host = GetProgressHost();
        switch (outcome) {
            case JobOutcome::kWritten:
                ++succeededCount;
                if (host != nullptr) {
                    host->ReportSuccess(job.sourceFile, resultPath);
                }
                break;
            case JobOutcome::kSkipped:
                ++skippedCount;
                if (host != nullptr) {
                    host->ReportSkipped(job.sourceFile, resultPath);
                }
                break;
            case JobOutcome::kFailed:
                if (host != nullptr) {
                    host->ReportFailure(job.sourceFile, job.failureReason);
                }
                g_failedJobs.AddTail(job);
                ++failedCount;
                break;
        }
        ReportCounts(outcome, succeededCount, failedCount, skippedCount);
    };
    if (IProgressHost* host = GetProgressHost()) {
        host->BeginJobs();
    }
    RunPipeline<PreparedJob>(
        int32_t(positions.size()), WorkerCount(),
        [&positions](int32_t item) {
            return PrepareJob(g_jobQueue.GetAt(positions[size_t(item)]));
        },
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
    return ConversionResult{int32_t(positions.size()), succeededCount, failedCount, skippedCount,
                            g_sourceTree.ignoredFiles, stopped};
}
