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

JobOutcome CommitJob(const ConvertJob& job, PreparedJob& prepared, const RunOptions& run,
                     int32_t& fileNumber, RunGuard& guard, std::string* resultPath,
                     std::string* reason) {
    const ConvertSettings& settings = *job.settings;
    const ConvertOptions& options = settings.options;
    std::string name;
    if (!OutputName(job.sourceFile, options, &name)) {
        *reason = "the source path names no folder";
        return JobOutcome::kFailed;
    }
    std::string link;  // refused with its reason when the result is written
    if (!run.dryRun && guard.cleanedFolders.count(job.resultFolder) == 0) {
        EnsureResultFolder(guard.sourceTree.resultRoot, job.resultFolder, true, &link);
    }
    // A running number goes only to a source that loads; any other name is
    // the job's own, so a result that stands under it is kept whatever has
    // become of its source.
    if (!prepared.valid &&
        (WhatNameTakes(settings) == NameSource::kLoad || !settings.extras.noClobber)) {
        *reason = prepared.reason;
        return JobOutcome::kFailed;
    }
    const bool takesNumber = options.convertNames || !settings.extras.namePattern.empty();
    int32_t* folderNumber = nullptr;
    if (!options.convertNames && takesNumber) {
        folderNumber = &guard.folderNumbers.try_emplace(job.resultFolder, 1).first->second;
    }
    name = ResultName(job, name, prepared.takenDate, fileNumber,
                      folderNumber != nullptr ? *folderNumber : 0);
    if (takesNumber) {
        ++fileNumber;
    }
    if (folderNumber != nullptr) {
        ++*folderNumber;
    }
    const std::string path = job.resultFolder + name;
    *resultPath = path;
    if (run.dryRun) {
        return JobOutcome::kWritten;
    }
    const bool save = SavesResult(job);
    const auto fail = [&] {
        // Neither a source that does not load nor a save that fails takes a
        // number: the next file takes it back.
        if (takesNumber && (save || !prepared.valid)) {
            --fileNumber;
        }
        if (folderNumber != nullptr && (save || !prepared.valid)) {
            --*folderNumber;
        }
        return JobOutcome::kFailed;
    };
    std::error_code unknown;  // a path that cannot be looked at is written, and says why
    if (settings.extras.noClobber &&
        std::filesystem::exists(std::filesystem::symlink_status(path, unknown))) {
        // Kept only where this job could have written it, and then as its
        // own: a later job of the run naming it fails as in a first run.
        if (!MayWriteResult(guard, path, job.sourceFile, reason)) {
            return fail();
        }
        RecordWrittenResult(guard, job, name);
        return JobOutcome::kSkipped;
    }
    if (prepared.partial) {
        // The result stood when the worker looked, or the guess was wrong.
        prepared = PrepareJob(job, run, guard.sourceTree.resultRoot);
    }
    const bool written = prepared.valid && MakeResultFolder(guard, job.resultFolder, reason) &&
                         MayWriteResult(guard, path, job.sourceFile, reason) &&
                         (save ? WriteEncoded(prepared, path, reason)
                               : CopyFile(job.sourceFile, path, false, reason));
    if (!written) {
        if (!prepared.valid) {
            *reason = prepared.reason;
        }
        return fail();
    }
    // A copy has the source's dates already.
    std::string why;
    if (save && settings.extras.keepDates && !CopyFileDates(job.sourceFile, path, &why)) {
        prepared.warnings.push_back("date not kept: " + why);
    }
    RecordWrittenResult(guard, job, name);
    return JobOutcome::kWritten;
}
