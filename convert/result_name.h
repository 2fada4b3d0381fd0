// A job's result name and format: the source file's name with the target
// type's extension, or a running number, and the format the result is
// written in (the target type's, else the source's own).
#pragma once

#include <cstdint>
#include <string>

#include "convert/job_queue.h"
#include "convert/settings.h"

// The result name with its leading '/': the source file's name, its extension
// replaced by targetExt when convertType is set. False when the source path
// holds no '/'.
bool OutputName(const std::string& sourceFile, const ConvertOptions& options, std::string* name);

// "/N.ext": N the number, ext targetExt when convertType is set, else the
// extension of name (from its last '.' on, as it stands).
std::string NumberedName(const std::string& name, int32_t number, const ConvertOptions& options,
                         int32_t digits = 0);

// The format of the job's result: the result type whose extension targetExt
// is when convertType is set and names one, else the source's; with
// allFormats a TIFF source's is the TIFF result type.
ImageFormat OutputFormat(const ConvertJob& job);
