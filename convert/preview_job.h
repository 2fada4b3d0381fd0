// One source's result as a run would write it, made in memory: the job the
// scan queues for the file, prepared by the workers' own code (PrepareJob's
// load, turn upright, fit and encode) without its write ahead, so nothing is
// written. A copy's result is its source's bytes.
#pragma once

#include <string>
#include <vector>

#include "convert/fit_image.h"
#include "convert/settings.h"

struct JobPreview {
    bool valid = false;       // the result was made
    std::string reason;       // why not
    FittedSize sourceSize{};  // the file's picture, once loaded
    FittedSize resultSize{};  // the result's picture; for a copy the source's
    std::vector<char> bytes;  // the result file's bytes
    std::string extension;    // the result's, as its name would end
};

// The first file the scan of `folder` queues with these settings (depth
// first, byte order), or empty when it queues none.
std::string FirstSourceImage(const std::string& folder, const ConvertSettings& settings);

// The result `sourceFile` gives with the settings under the run's limits.
JobPreview PreviewJob(const std::string& sourceFile, const ConvertSettings& settings,
                      const RunOptions& run);
