// What one run remembers between its jobs to keep every file safe: a result
// may replace a file of an earlier run, never a source file, nor a result of
// this run, nor anything but a regular file; a result folder met for the
// first time loses the temporary files an interrupted earlier run left.
// Paths are remembered as queue positions and result names, not as copies
// of whole paths, in blocks that grow without copying.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convert/id_hash_set.h"
#include "convert/job_queue.h"
#include "platform/files.h"

// Result paths of a run, each with the queue position of the job it belongs
// to: the result folder of that job and a name. The first entry for a path
// stays.
class ResultPathTable {
public:
    // name: with its leading '/'. Returns the path's entry, the first one
    // when the path was added before.
    uint32_t Add(const ConvertQueue& queue, int32_t position, const std::string& name);
    // The position recorded for the absolute, normalised path; -1 when none is.
    int32_t Find(const ConvertQueue& queue, const std::string& normalPath) const;

    // The absolute, normalised path of an entry Add returned.
    std::string Path(const ConvertQueue& queue, size_t entry) const;

private:
    int64_t FindEntry(const ConvertQueue& queue, const std::string& normalPath) const;

    struct Entry {
        int32_t position;
        uint32_t name;  // where its name begins in m_names; it ends where the next begins
    };
    std::deque<char> m_names;
    std::deque<Entry> m_entries;
    IdHashSet m_index;  // entries by their normalised path
};

struct WrittenFile {
    FileId id;
    uint32_t entry;  // in RunGuard::writtenPaths
};

struct RunGuard {
    // Every source path of the queue is remembered.
    RunGuard(const SourceTree& tree, const ConvertQueue& queue);

    const SourceTree& sourceTree;  // every file the scan met
    const ConvertQueue& queue;
    IdHashSet sourcePaths;         // queue positions by their source's normalised path
    ResultPathTable writtenPaths;  // results written, or kept by --no-clobber, by their jobs
    // A result's file and the entry of the path it was written at: the id
    // counts only while that path still leads to it, since another process
    // may replace the file and its inode number go to an unrelated file.
    std::deque<WrittenFile> writtenIds;
    IdHashSet writtenIdIndex;                      // writtenIds by id
    std::set<std::string> cleanedFolders;          // made, found writable and cleaned
    std::map<std::string, int32_t> folderNumbers;  // result folder -> its next {folder_n}
    // In a sharded run no copy knows what the others wrote, so a result name
    // belongs to the first job in queue order that names it, written or not.
    ResultPathTable claimedPaths;
};

// Whether source's result may be written at path; false with *reason.
bool MayWriteResult(const RunGuard& guard, const std::string& path, const std::string& source,
                    std::string* reason);

// Creates the job's result folder and, the first time this run meets it,
// removes the stale temporary files in it. False with *reason when the
// folder cannot be made or written. A folder once made and found writable
// is not looked at again in the run.
bool MakeResultFolder(RunGuard& guard, const std::string& folder, std::string* reason);

// Records the job's result written, or kept as it stood, under name (with its
// leading '/') in its result folder.
void RecordWrittenResult(RunGuard& guard, const ConvertJob& job, const std::string& name);
