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

// *fileNumber is the next running number; a save that fails gives it back.
// *resultPath is the result's path once named; on kFailed *reason says why.
// In a dry run the result is named and nothing is written. A warning about
// the written result (its dates not kept) is added to prepared.warnings.
JobOutcome CommitJob(const ConvertJob& job, PreparedJob& prepared, bool dryRun, int32_t& fileNumber,
                     RunGuard& guard, std::string* resultPath, std::string* reason);
