#include "convert/worker.h"

#include <algorithm>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "convert/commit_job.h"
#include "convert/exception_reason.h"
#include "convert/folder_scan.h"
#include "convert/pipeline.h"
#include "convert/prepare_job.h"
#include "convert/result_name.h"
#include "convert/run_guard.h"
#include "platform/files.h"
#include "platform/thread.h"

namespace {

int32_t WorkerCount(const RunOptions& options) {
    if (options.workers > 0) {
        return options.workers;
    }
    return UsableCores();
}

void ReportCounts(const RunContext& context, JobOutcome outcome, const ConversionResult& counts) {
    IProgressHost* host = context.GetHost();
    if (host == nullptr) {
        return;
    }
    host->ShowTransferred(counts.succeeded + counts.failed + counts.skipped);
    if (outcome == JobOutcome::kWritten) {
        host->ShowSucceeded(counts.succeeded);
    } else if (outcome == JobOutcome::kFailed) {
        host->ShowFailed(counts.failed);
    } else {
        host->ShowSkipped(counts.skipped);
    }
}

// The queue positions this copy of the run takes.
std::vector<int32_t> TakenPositions(const RunContext& context) {
    const RunOptions& run = context.options;
    std::vector<int32_t> positions;
    for (int32_t position = 0; position < context.jobQueue.GetCount(); ++position) {
        if (run.shardCount <= 0 || position % run.shardCount == run.shardIndex) {
            positions.push_back(position);
        }
    }
    return positions;
}

// The numbers each taken job gets when every job before it loads: the guess
// a --no-clobber worker names a result by before the committer knows. None
// when no job keeps a result that stands.
std::vector<NumberGuess> GuessNumbers(const RunContext& context,
                                      const std::vector<int32_t>& positions) {
    std::vector<NumberGuess> guesses;
    bool needed = false;
    for (size_t item = 0; item < positions.size() && !needed; ++item) {
        needed = context.jobQueue.Settings(positions[item]).extras.noClobber;
    }
    if (!needed) {
        return guesses;
    }
    guesses.resize(positions.size());
    std::map<std::string, int32_t> folderCounts;
    for (size_t item = 0; item < positions.size(); ++item) {
        guesses[item].number =
            context.options.shardCount > 0 ? positions[item] + 1 : int32_t(item) + 1;
        guesses[item].folderNumber = ++folderCounts[context.jobQueue.ResultFolder(positions[item])];
    }
    return guesses;
}

// In a sharded run every result name of the whole queue belongs to the first
// job that names it, whichever copy takes that job.
void ClaimResultNames(const RunContext& context, RunGuard& guard) {
    for (int32_t position = 0; position < context.jobQueue.GetCount(); ++position) {
        const ConvertJob& job = context.jobQueue.GetAt(position);
        std::string name;
        if (OutputName(job.sourceFile, job.settings->options, &name)) {
            if (job.settings->options.convertNames) {
                name = NumberedName(name, position + 1, job.settings->options,
                                    job.settings->extras.numberWidth);
            }
            guard.claimedPaths.Add(context.jobQueue, position, name);
        }
    }
}

// Every job of the queue this copy takes, prepared by the workers and
// committed here in queue order; the counters go into *counts.
void ConvertJobs(RunContext& context, ConversionResult* counts) {
    const RunOptions& run = context.options;
    int32_t fileNumber = 1;
    RunGuard guard(context.sourceTree, context.jobQueue);
    const std::vector<int32_t> positions = TakenPositions(context);
    counts->total = int32_t(positions.size());
    if (run.shardCount > 0) {
        if (IProgressHost* host = context.GetHost()) {
            host->ShowTotal(counts->total);
        }
        ClaimResultNames(context, guard);
    }

    auto commit = [&](int32_t item, PreparedJob&& prepared) {
        const int32_t index = positions[size_t(item)];
        if (run.shardCount > 0) {
            fileNumber = index + 1;  // every copy knows the number without the others
        }
        ConvertJob job = context.jobQueue.GetAt(index);
        JobOutcome outcome = JobOutcome::kFailed;
        std::string resultPath;
        try {
            outcome =
                CommitJob(job, prepared, run, fileNumber, guard, &resultPath, &job.failureReason);
        } catch (...) {
            job.failureReason = CaughtExceptionReason();  // fails this job only
        }
        IProgressHost* host = context.GetHost();
        // A result kept as it stands says nothing of its source, which a
        // worker may not even have read.
        for (size_t i = 0;
             outcome != JobOutcome::kSkipped && host != nullptr && i < prepared.warnings.size();
             ++i) {
            host->ReportWarning(job.sourceFile, prepared.warnings[i]);
        }
        switch (outcome) {
            case JobOutcome::kWritten:
                ++counts->succeeded;
                if (host != nullptr) {
                    host->ReportSuccess(job.sourceFile, resultPath);
                }
                break;
            case JobOutcome::kSkipped:
                ++counts->skipped;
                if (host != nullptr) {
                    host->ReportSkipped(job.sourceFile, resultPath);
                }
                break;
            case JobOutcome::kFailed:
                if (host != nullptr) {
                    if (prepared.refusedWithoutAllFormats) {
                        host->ReportReadWithAllFormats(job.sourceFile);
                    }
                    host->ReportFailure(job.sourceFile, job.failureReason);
                }
                context.failedJobs.AddTail(job);
                ++counts->failed;
                break;
        }
        ReportCounts(context, outcome, *counts);
    };
    if (IProgressHost* host = context.GetHost()) {
        host->BeginJobs();
    }
    const std::vector<NumberGuess> guesses = GuessNumbers(context, positions);
    const int32_t workers = WorkerCount(run);
    RunPipeline<PreparedJob>(
        counts->total, workers,
        [&context, &positions, &run, &guesses, workers, total = counts->total](int32_t item) {
            // A job started with fewer jobs left than workers decodes on
            // their idle cores; a full queue keeps one thread per worker.
            const int32_t threads = std::max(1, workers / (total - item));
            return PrepareJob(
                context.jobQueue.GetAt(positions[size_t(item)]), run, context.sourceTree.resultRoot,
                guesses.empty() ? std::nullopt : std::optional<NumberGuess>(guesses[size_t(item)]),
                threads);
        },
        commit, [&context] { return context.IsStopRequested(); });
}

// The passed-over counts, the failed source paths, the emptied queues and the
// closing message.
void EndRun(RunContext& context, ConversionResult* result) {
    if (IProgressHost* host = context.GetHost()) {
        host->ReportPassedOverCounts(result->ignored, result->allFormatsIgnored);
    }
    // Listed after a stop too: the counters name failures the user must be
    // able to find.
    for (const ConvertJob& job : context.failedJobs) {
        if (IProgressHost* host = context.GetHost()) {
            host->AddErrorImage(job.sourceFile, job.failureReason);
        }
    }
    context.jobQueue.RemoveAll();
    context.failedJobs.RemoveAll();

    result->stopped = context.IsStopRequested();
    if (IProgressHost* host = context.GetHost()) {
        // A run that broke off did not complete either.
        if (result->stopped || !result->error.empty()) {
            host->ShowMessage("Procedure stopped.", "Image convertor", MessageIcon::Exclamation);
        } else {
            host->ShowMessage("Procedure completed.", "Image convertor", MessageIcon::Question);
        }
    }
    if (IProgressHost* host = context.GetHost()) {
        host->EnableConvert();
    }
}

}  // namespace

ConversionResult ProcessQueue(RunContext& context) {
    context.failedJobs.RemoveAll();
    ConversionResult result;
    try {
        ConvertJobs(context, &result);
    } catch (...) {
        // Outside a job's own work nothing is retried: the run ends here, and
        // never the process.
        result.error = CaughtExceptionReason();
    }
    result.ignored = context.sourceTree.ignoredFiles;
    result.allFormatsIgnored = AllFormatsIgnored(context.sourceTree);
    try {
        EndRun(context, &result);
    } catch (...) {
        if (result.error.empty()) {
            result.error = CaughtExceptionReason();
        }
        result.stopped = context.IsStopRequested();
        context.jobQueue.RemoveAll();
        context.failedJobs.RemoveAll();
    }
    return result;
}
