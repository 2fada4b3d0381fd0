// The jobs of a run: one per queued source image, in the order the scan met
// them. A queued job costs a few bytes: its source folder, result folder and
// settings are shared through the queue's folder table, its file name is
// kept once in one block of names, and GetAt puts a whole ConvertJob
// together from these. Jobs and names are kept in blocks, so the queue grows
// without copying itself or leaving freed copies behind. A run's queues are
// used by its worker thread alone.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "convert/settings.h"
#include "image/raster_image.h"
#include "platform/files.h"

struct ConvertJob {
    const ConvertSettings* settings = nullptr;  // the run's, shared by its jobs
    std::string resultFolder;   // mirrors the source file's sub-folder, no trailing '/'
    std::string sourceFile;     // scanned folder, '/', file name
    ImageFormat format{};       // from the source file's extension
    std::string failureReason;  // in plain words, once the job has failed
    int32_t position = 0;       // its place in the queue it was taken from
};

class ConvertQueue {
public:
    // The settings are copied once for a run of jobs that give the same object.
    void AddTail(const std::string& sourceFile, const std::string& resultFolder,
                 const ConvertSettings& settings, ImageFormat format,
                 const std::string& failureReason = {});
    void AddTail(const ConvertJob& job) {
        AddTail(job.sourceFile, job.resultFolder, *job.settings, job.format, job.failureReason);
    }
    int32_t GetCount() const { return static_cast<int32_t>(m_jobs.size()); }
    ConvertJob GetAt(int32_t index) const;
    std::string SourceFile(int32_t index) const;
    const ConvertSettings& Settings(int32_t index) const {
        return *m_folders[m_jobs[size_t(index)].folder].settings;
    }
    const std::string& ResultFolder(int32_t index) const {
        return m_folders[m_jobs[size_t(index)].folder].result;
    }
    void RemoveAll();

    class Iterator {
    public:
        Iterator(const ConvertQueue& queue, int32_t index) : m_queue(&queue), m_index(index) {}
        ConvertJob operator*() const { return m_queue->GetAt(m_index); }
        Iterator& operator++() {
            ++m_index;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_index != other.m_index; }

    private:
        const ConvertQueue* m_queue;
        int32_t m_index;
    };
    Iterator begin() const { return Iterator(*this, 0); }
    Iterator end() const { return Iterator(*this, GetCount()); }

private:
    struct Folder {
        std::string source;  // the source file's path up to its last '/'
        bool slash;          // false: the source path has no '/', its name is all of it
        std::string result;
        const ConvertSettings* settings;
    };
    struct Job {
        uint64_t name;  // where its name begins in m_names; it ends where the next begins
        uint32_t folder;
        ImageFormat format;
    };
    size_t NameEnd(size_t index) const {
        return index + 1 < m_jobs.size() ? m_jobs[index + 1].name : m_names.size();
    }

    std::deque<ConvertSettings> m_settings;
    const ConvertSettings* m_lastGiven = nullptr;  // the caller's, copied last
    std::vector<Folder> m_folders;
    std::unordered_map<std::string, uint32_t> m_folderIndex;
    std::deque<char> m_names;
    std::deque<Job> m_jobs;
    std::map<int32_t, std::string> m_reasons;  // only the jobs that have one
};

// The regular files of a source tree, by identity: added as they are met,
// then asked about.
class FileIdSet {
public:
    void Add(const FileId& id) { m_ids.push_back(id); }
    bool Contains(const FileId& id) const;

private:
    mutable std::deque<FileId> m_ids;  // sorted up to m_sorted
    mutable size_t m_sorted = 0;
};

// What the scan met beside the jobs: every regular file of the source tree
// (no result is written over one), and how many it passed over for their
// extension; and the result root the jobs' folders lie below.
struct SourceTree {
    FileIdSet fileIds;
    int32_t ignoredFiles = 0;
    // Of those, the ones --all-formats would have queued, by extension in
    // lower case.
    std::map<std::string, int32_t> allFormatsIgnored;
    std::string resultRoot;
};
