// The part of a job that must follow the queue's order: the result's name
// and number, its folder, the checks that keep every file safe, and the
// write (or the copy of the source), after which the result stands under its
// final name complete or not at all.
#pragma once

#include <cstdint>
#include <string>

#include "convert/job_queue.h"
#include "convert/prepare_job.h"
#include "convert/run_guard.h"

enum class JobOutcome { kWritten, kSkipped, kFailed };

// *fileNumber is the next running number; a source that does not load and a
// save that fails give it back. With --no-clobber a result that stands is
// kept (kSkipped) whatever its source, unless the name takes a running
// number, which a source that does not load never takes; only where the job
// could write it (MayWriteResult: a regular file, no source, no result of
// this run), and then it counts as the job's result, which a later job
// naming it cannot take. The names must tell their source
// (NamesTellSource). A partial job is prepared here in full when its result
// turns out to be missing.
// *resultPath is the result's path once named; on kFailed *reason says why.
// In a dry run (run.dryRun) the result is named and nothing is written. A
// warning about the written result (its dates not kept) is added to
// prepared.warnings.
JobOutcome CommitJob(const ConvertJob& job, PreparedJob& prepared, const RunOptions& run,
                     int32_t& fileNumber, RunGuard& guard, std::string* resultPath,
                     std::string* reason);
