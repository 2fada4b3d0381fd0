// A job's result name and format: the source file's name with the target
// type's extension, a running number or a --name pattern, what that name
// takes from the source, and the format the result is written in (the
// target type's, else the source's own).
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

// What a job's result name takes from its source: nothing; the EXIF date
// ({date}); or whether the source loads and fits at all, since a running
// number (numbered names, {n}, {folder_n}) goes only to a source that does.
enum class NameSource { kNothing, kDate, kLoad };
NameSource WhatNameTakes(const ConvertSettings& settings);

// Whether a result's name tells which source it came from, so that a result
// that stands may be kept as that source's (--no-clobber): not a running
// number (--number) nor a --name pattern without {name}, whose names another
// source may have given ({n}, {folder_n}, {date}).
bool NamesTellSource(const ConvertSettings& settings);

// The result's name with its leading '/' for a job whose OutputName is
// `name`: numbered, made from the --name pattern, or `name` itself.
// takenDate is the source's EXIF date, empty for its modification day.
std::string ResultName(const ConvertJob& job, const std::string& name, const std::string& takenDate,
                       int32_t number, int32_t folderNumber);

// The format of the job's result: the result type whose extension targetExt
// is when convertType is set and names one, else the source's; with
// allFormats a TIFF source's is the TIFF result type.
ImageFormat OutputFormat(const ConvertJob& job);
