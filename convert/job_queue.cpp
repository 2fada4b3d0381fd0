/*
 * Packs each queued job into a name offset, a folder index and a format, and rebuilds the whole
 * job on request. Adding appends the file name to one shared block and finds or makes the folder
 * entry that holds the source folder, result folder and settings. Reading follows the same indexes
 * back. The file-identity set puts off sorting until it is first asked.
 */
#include "convert/job_queue.h"

#include <algorithm>

void ConvertQueue::AddTail(const std::string& sourceFile, const std::string& resultFolder,
                           const ConvertSettings& settings, ImageFormat format,
                           const std::string& failureReason) {
    // Recognised by address alone, so a change made to the same object between two calls is not
    // picked up.
    if (m_lastGiven != &settings) {
        m_settings.push_back(settings);
        m_lastGiven = &settings;
    }
    // Stays valid as settings are added: a deque's push_back does not move its elements.
    const ConvertSettings* shared = &m_settings.back();
    const size_t slash = sourceFile.rfind('/');
    const bool hasSlash = slash != std::string::npos;
    const std::string source = hasSlash ? sourceFile.substr(0, slash) : std::string();
    const size_t nameStart = hasSlash ? slash + 1 : 0;
    // Most jobs share the folder of the job before them.
    uint32_t folder = 0;
    if (!m_jobs.empty() && m_folders[m_jobs.back().folder].settings == shared &&
        m_folders[m_jobs.back().folder].slash == hasSlash &&
        m_folders[m_jobs.back().folder].source == source &&
        m_folders[m_jobs.back().folder].result == resultFolder) {
        folder = m_jobs.back().folder;
    } else {
        // The mark after the settings count keeps "/x.png" and "x.png" apart, as both have an
        // empty source.
        std::string key = std::to_string(m_settings.size()) + (hasSlash ? "/" : "-") + source;
        key += '\0';
        key += resultFolder;
        const auto [found, added] = m_folderIndex.try_emplace(key, uint32_t(m_folders.size()));
        if (added) {
            m_folders.push_back(Folder{source, hasSlash, resultFolder, shared});
        }
        folder = found->second;
    }
    // Must come before the name is appended, since the current size of m_names is where it begins.
    m_jobs.push_back(Job{m_names.size(), folder, format});
    m_names.insert(m_names.end(), sourceFile.begin() + long(nameStart), sourceFile.end());
    if (!failureReason.empty()) {
        m_reasons.emplace(GetCount() - 1, failureReason);
    }
}

std::string ConvertQueue::SourceFile(int32_t index) const {
    const Job& job = m_jobs[size_t(index)];
    const Folder& folder = m_folders[job.folder];
    const size_t end = NameEnd(size_t(index));
    std::string path;
    path.reserve(folder.source.size() + 1 + end - job.name);
    if (folder.slash) {
        path += folder.source;
        path += '/';
    }
    path.append(m_names.begin() + long(job.name), m_names.begin() + long(end));
    return path;
}

ConvertJob ConvertQueue::GetAt(int32_t index) const {
    const Job& job = m_jobs[size_t(index)];
    const Folder& folder = m_folders[job.folder];
    ConvertJob whole;
    whole.settings = folder.settings;
    whole.resultFolder = folder.result;
    whole.sourceFile = SourceFile(index);
    whole.format = job.format;
    const auto reason = m_reasons.find(index);
    if (reason != m_reasons.end()) {
        whole.failureReason = reason->second;
    }
    whole.position = index;
    return whole;
}

void ConvertQueue::RemoveAll() {
    m_settings.clear();
    // Otherwise the same settings object, given again, would not be copied and back() would read
    // an empty deque.
    m_lastGiven = nullptr;
    m_folders.clear();
    m_folderIndex.clear();
    m_names = {};
    m_jobs = {};
    m_reasons.clear();
}

bool FileIdSet::Contains(const FileId& id) const {
    // Add only appends, so a differing size means unsorted ids.
    if (m_sorted != m_ids.size()) {
        std::sort(m_ids.begin(), m_ids.end());
        m_ids.erase(std::unique(m_ids.begin(), m_ids.end()), m_ids.end());
        m_ids.shrink_to_fit();
        m_sorted = m_ids.size();
    }
    return std::binary_search(m_ids.begin(), m_ids.end(), id);
}
