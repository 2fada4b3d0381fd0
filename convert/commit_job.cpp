#include "convert/commit_job.h"

#include <filesystem>

#include "convert/folder_scan.h"
#include "convert/name_pattern.h"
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

// What a name pattern takes from a job whose plain result name is `name`
// (with its leading '/' and the result's extension).
NameFields PatternFields(const ConvertJob& job, const std::string& name,
                         const PreparedJob& prepared, int32_t number, int32_t folderNumber) {
    const size_t dot = name.rfind('.');
    NameFields fields;
    fields.name = name.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
    fields.ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    fields.number = number;
    fields.folderNumber = folderNumber;
    fields.digits = job.settings.extras.numberWidth;
    fields.date = prepared.takenDate.empty() ? FileDate(job.sourceFile) : prepared.takenDate;
    return fields;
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
        prepared.warnings.push_back("date not kept: " + why);
    }
    RecordWrittenResult(guard, path, job.sourceFile);
    return JobOutcome::kWritten;
}
