// The heavy part of a job, which any worker thread may do: load the source,
// turn it upright when asked, fit it, encode the result and write it ahead
// into a temporary file. Throws nothing: every failure, a failed allocation
// among them, comes back as the prepared job's reason.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/job_queue.h"
#include "convert/result_writer.h"

struct PreparedJob {
    bool valid = false;    // the source loaded (and fitted) as an image
    bool encoded = false;  // the result is in `file` or `written` (a save, not a copy)
    CEncodedFile file;
    std::unique_ptr<CTemporaryFile> written;  // the result's bytes, not yet named
    std::string reason;                       // why it is not valid, or not encoded
    bool refusedWithoutAllFormats = false;    // the load failed on a layout allFormats reads
    std::vector<std::string> warnings;        // the libraries', about the source and the result
    std::string takenDate;                    // YYYY-MM-DD from EXIF, for a name's {date}
};

// Whether the job saves a new file (resize or convertType) rather than copying its source.
bool SavesResult(const ConvertJob& job);

// In a dry run (run.dryRun) nothing is read or written and the job is valid
// as it stands; otherwise the source is decoded under the run's limits.
// A result is written ahead only into a folder that lies below resultRoot
// through no link.
PreparedJob PrepareJob(const ConvertJob& job, const RunOptions& run, const std::string& resultRoot);
