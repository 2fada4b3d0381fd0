#include "convert/commit_job.h"

#include <filesystem>

#include "convert/folder_scan.h"
#include "convert/result_name.h"
#include "platform/files.h"

namespace {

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

}  // namespace

JobOutcome CommitJob(const ConvertJob& job, PreparedJob& prepared, bool dryRun, int32_t& fileNumber,
                     RunGuard& guard, std::string* resultPath, std::string* reason) {
    const ConvertSettings& settings = job.settings;
    const ConvertOptions& options = settings.options;
    std::string name;
    if (!OutputName(job.sourceFile, options, &name)) {
        *reason = "the source path names no folder";
        return JobOutcome::kFailed;
    }
    std::string link;  // refused with its reason when the result is written
    if (!dryRun) {
        EnsureResultFolder(guard.sourceTree.resultRoot, job.resultFolder, true, &link);
    }
    if (!prepared.valid) {
        *reason = prepared.reason;
        return JobOutcome::kFailed;
    }
    if (options.convertNames) {
        name = NumberedName(name, fileNumber, options, settings.extras.numberWidth);
        ++fileNumber;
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
        if (save && options.convertNames) {
            --fileNumber;  // the next file takes the number back
        }
        return JobOutcome::kFailed;
    }
    RecordWrittenResult(guard, path, job.sourceFile);
    return JobOutcome::kWritten;
}
