// The conversion worker: converts the jobs of g_jobQueue (load, fit to size
// with optional fill, output name, result folder, save or copy). Workers
// (RunOptions) load, fit and encode ahead in parallel; everything else (names,
// numbers, folders, checks, writes, reports) follows the queue's order, so
// the results and reports are those of one worker. Counts successes and
// failures through the progress host with the reason of each failure, lists
// the failed source paths (after a stop too), empties both queues and ends
// with the closing message ("Procedure completed." or "Procedure stopped.",
// caption "Image convertor"). Polls g_stopRequested before each job. A result is written through a
// temporary file and renamed into place; it never replaces a source file, another result of the
// same run, or anything but a regular file, and never goes through a linked folder below the
// result root.
#pragma once

#include <cstdint>
#include <string>

#include "convert/job_queue.h"
#include "convert/request.h"

struct FittedSize {
    int32_t width;
    int32_t height;
};

// Fits width x height into maxWidth x maxHeight in double precision: the width
// first (growing or shrinking), then the height, shrinking only. False when a
// fitted side does not fit in 32 bits.
bool FitToSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
               FittedSize* fitted);
// The same fit with the command line's choices; with every choice off it is
// the fit above. anyWidth (anyHeight) leaves that side free: only the other
// is fitted, growing or shrinking, and the free one follows proportionally.
// shrinkOnly keeps the size of an image that already lies within the box
// (its fixed sides).
bool FitToSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
               const ConvertExtras& extras, FittedSize* fitted);

// Loads a job's source with the hints its settings ask for: the background
// for transparent pixels (hasBackground; for a GIF only when the result is
// 24-bit), and with resize and smoothFilter the leave for a JPEG to decode at
// 1/2, 1/4 or 1/8 while both sides stay at least twice the fitted size.
// *sourceSize is the file's picture size, from which the fit starts. The
// image holds no hint afterwards.
bool LoadSource(const ConvertJob& job, CRasterImage* image, FittedSize* sourceSize);

// The result name with its leading '/': the source file's name, its extension
// replaced by targetExt when convertType is set. False when the source path
// holds no '/'.
bool OutputName(const std::string& sourceFile, const ConvertOptions& options, std::string* name);

// "/N.ext": N the number, ext targetExt when convertType is set, else the
// extension of name (from its last '.' on, as it stands).
std::string NumberedName(const std::string& name, int32_t number, const ConvertOptions& options,
                         int32_t digits = 0);

ConversionResult ProcessQueue();
