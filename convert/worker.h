// The conversion worker: converts the jobs of the context's queue (load, fit
// to size with optional fill, output name, result folder, save or copy).
// Workers (RunOptions) load, fit and encode ahead in parallel; everything else
// (names, numbers, folders, checks, writes, reports) follows the queue's
// order, so the results and reports are those of one worker. With
// --no-clobber a result that stands is kept without its source being read
// beyond what its name takes, and its job reports no warning. Counts
// successes and failures through the progress host with the reason of each
// failure, lists the failed source paths (after a stop too), empties both
// queues and ends with the closing message ("Procedure completed." or
// "Procedure stopped.", caption "Image convertor"). Polls the stop flag
// before each job. A result is written through a temporary file and renamed
// into place; it never replaces a source file, another result of the same
// run, or anything but a regular file, and never goes through a linked
// folder below the result root. A throw outside a job's own work (a
// report, a failed allocation in the committer) ends the run: the jobs after
// it are not converted, the failed ones are still listed, the closing message
// is "Procedure stopped." and the result's error says why.
#pragma once

#include "convert/run_context.h"
#include "convert/settings.h"

// Throws nothing.
ConversionResult ProcessQueue(RunContext& context);
