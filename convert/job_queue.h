// The jobs of a run: one per queued source image, in the order the scan met
// them, each with its own copy of the run's settings. A run's queues are used
// by its worker thread alone.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convert/settings.h"
#include "image/raster_image.h"
#include "platform/files.h"

struct ConvertJob {
    ConvertSettings settings;
    std::string resultFolder;   // mirrors the source file's sub-folder, no trailing '/'
    std::string sourceFile;     // scanned folder, '/', file name
    ImageFormat format;         // from the source file's extension
    std::string failureReason;  // in plain words, once the job has failed
};

class ConvertQueue {
public:
    void AddTail(const ConvertJob& job) { m_jobs.push_back(job); }
    int32_t GetCount() const { return static_cast<int32_t>(m_jobs.size()); }
    const ConvertJob& GetAt(int32_t index) const { return m_jobs[size_t(index)]; }
    auto begin() const { return m_jobs.begin(); }
    auto end() const { return m_jobs.end(); }
    void RemoveAll() { m_jobs.clear(); }

private:
    std::vector<ConvertJob> m_jobs;
};

// What the scan met beside the jobs: every regular file of the source tree
// (no result is written over one), and how many it passed over for their
// extension; and the result root the jobs' folders lie below.
struct SourceTree {
    std::set<FileId> fileIds;
    int32_t ignoredFiles = 0;
    // Of those, the ones --all-formats would have queued, by extension in
    // lower case.
    std::map<std::string, int32_t> allFormatsIgnored;
    std::string resultRoot;
};
