// What one run remembers between its jobs to keep every file safe: a result
// may replace a file of an earlier run, never a source file, nor a result of
// this run, nor anything but a regular file; a result folder met for the
// first time loses the temporary files an interrupted earlier run left.
#pragma once

#include <map>
#include <set>
#include <string>

#include "convert/job_queue.h"
#include "platform/files.h"

struct RunGuard {
    explicit RunGuard(const SourceTree& tree) : sourceTree(tree) {}

    const SourceTree& sourceTree;                     // every file the scan met
    std::set<std::string> sourcePaths;                // absolute, normalised
    std::map<std::string, std::string> writtenPaths;  // result -> its source
    // A result's file -> the path it was written at. Another process may
    // replace that file and its inode number go to an unrelated file, so an
    // id counts only while the path written still leads to it.
    std::map<FileId, std::string> writtenIds;
    std::set<std::string> cleanedFolders;
    std::map<std::string, int32_t> folderNumbers;  // result folder -> its next {folder_n}
    // In a sharded run no copy knows what the others wrote, so a result name
    // belongs to the first job in queue order that names it, written or not.
    std::map<std::string, std::string> claimedPaths;  // result -> its source
};

// Whether source's result may be written at path; false with *reason.
bool MayWriteResult(const RunGuard& guard, const std::string& path, const std::string& source,
                    std::string* reason);

// Creates the job's result folder and, the first time this run meets it,
// removes the stale temporary files in it. False with *reason when the
// folder cannot be made or written.
bool MakeResultFolder(RunGuard& guard, const std::string& folder, std::string* reason);

// Records a result written at path for source.
void RecordWrittenResult(RunGuard& guard, const std::string& path, const std::string& source);
