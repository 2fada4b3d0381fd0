// The heavy part of a job, which any worker thread may do: load the source,
// turn it upright when asked, fit it, encode the result and write it ahead
// into a temporary file. Throws nothing: every failure, a failed allocation
// among them, comes back as the prepared job's reason. With --no-clobber it
// stops as soon as the result's name shows a result standing there, having
// done only what the name takes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/fit_image.h"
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
    // Stopped once its result seemed to stand: nothing is encoded, and `valid`
    // is known only for a name that takes a running number.
    bool partial = false;
    FittedSize sourceSize{};  // the file's picture, once loaded
    FittedSize resultSize{};  // the result's picture, once made
};

// The running numbers a job takes when every job before it loads: the guess
// a worker names the result by, which the committer checks.
struct NumberGuess {
    int32_t number = 1;
    int32_t folderNumber = 1;
};

// Whether the job saves a new file (resize or convertType) rather than copying its source.
bool SavesResult(const ConvertJob& job);

// In a dry run (run.dryRun) nothing is written and the job is valid as it
// stands: of the source only what its result's name takes is read (the EXIF
// date, no pixels); otherwise the source is decoded under the run's limits.
// A result is written ahead only into a folder that lies below resultRoot
// through no link. With a guess, a --no-clobber job whose result stands under
// the name the guess gives is left partial: before its source is read, or
// when its name takes from the source (WhatNameTakes), once the source has
// given that (the EXIF date read as in a dry run, no pixels). Without one
// the job is prepared in full. The decoder may use up to `threads` threads
// (LoadOptions::decodeThreads); the result is the same.
PreparedJob PrepareJob(const ConvertJob& job, const RunOptions& run, const std::string& resultRoot,
                       const std::optional<NumberGuess>& guess = std::nullopt, int32_t threads = 1);
// PrepareJob without the write ahead: a result stays in `file`, and nothing
// is written.
PreparedJob PrepareJobInMemory(const ConvertJob& job, const RunOptions& run,
                               const std::optional<NumberGuess>& guess = std::nullopt,
                               int32_t threads = 1);
