/*
 * Decides whether a result may be written at a path and records the results that were, so that
 * later jobs see them. The constructor indexes the queue's source paths, MayWriteResult checks
 * against them and the earlier results, and RecordWrittenResult must follow a write, or later
 * checks miss it. Files are matched by normalised path and also by device and inode, since two
 * paths may lead to one file. The tables hold queue positions and rebuild paths from the queue, so
 * its jobs must keep their positions while the guard is in use.
 */
#include "convert/run_guard.h"

#include <sys/stat.h>

#include <limits>
#include <stdexcept>

#include "convert/folder_scan.h"
#include "platform/result_file.h"

namespace {

// Unequal ids may share a hash, because FindWrittenId compares the whole id before it accepts a
// match.
uint64_t HashFileId(const FileId& id) {
    return (id.device * 0x9e3779b97f4a7c15ULL) ^ (id.inode * 0xc2b2ae3d27d4eb4fULL) ^
           (id.inode >> 29);
}

// The record of the file `id` among the results this run wrote, or -1.
int64_t FindWrittenId(const RunGuard& guard, const FileId& id) {
    return guard.writtenIdIndex.Find(
        HashFileId(id), [&](uint32_t index) { return guard.writtenIds[index].id == id; });
}

// Whether the file `id` is a result this run wrote: under another name on a
// file system that folds case, say, or through a hard link; only while the
// path it was written at still leads to it (RunGuard::writtenIds).
bool IsWrittenFile(const RunGuard& guard, const FileId& id) {
    const int64_t written = FindWrittenId(guard, id);
    FileId now{};
    // The sign is tested first, since -1 cast to size_t would index far outside writtenIds.
    return written >= 0 &&
           GetFileId(guard.writtenPaths.Path(guard.queue, guard.writtenIds[size_t(written)].entry),
                     &now) &&
           now == id;
}

}  // namespace

uint32_t ResultPathTable::Add(const ConvertQueue& queue, int32_t position,
                              const std::string& name) {
    const std::string path = NormalPath(queue.ResultFolder(position) + name);
    const int64_t known = FindEntry(queue, path);
    if (known >= 0) {
        return uint32_t(known);
    }
    // Entries store 32-bit offsets into m_names. The check comes before any change, so a throw
    // leaves the table as it was.
    if (m_names.size() + name.size() > std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("too many result names");
    }
    // The offset is the size of m_names before the name is appended, so the entry must be pushed
    // first.
    m_entries.push_back(Entry{position, uint32_t(m_names.size())});
    m_names.insert(m_names.end(), name.begin(), name.end());
    m_index.Add(HashBytes(path), uint32_t(m_entries.size() - 1));
    return uint32_t(m_entries.size() - 1);
}

int32_t ResultPathTable::Find(const ConvertQueue& queue, const std::string& normalPath) const {
    const int64_t entry = FindEntry(queue, normalPath);
    return entry < 0 ? -1 : m_entries[size_t(entry)].position;
}

int64_t ResultPathTable::FindEntry(const ConvertQueue& queue, const std::string& normalPath) const {
    // A hash match is confirmed by rebuilding the entry's path, which costs time but saves storing
    // it.
    return m_index.Find(HashBytes(normalPath),
                        [&](uint32_t index) { return Path(queue, index) == normalPath; });
}

std::string ResultPathTable::Path(const ConvertQueue& queue, size_t entry) const {
    const Entry& at = m_entries[entry];
    // After "/a.png" and "/b.png" the offsets are 0 and 6: entry 0 spans 0 to 6, and entry 1, the
    // last, runs to the end at 12.
    const size_t end = entry + 1 < m_entries.size() ? m_entries[entry + 1].name : m_names.size();
    std::string path = queue.ResultFolder(at.position);
    path.append(m_names.begin() + long(at.name), m_names.begin() + long(end));
    return NormalPath(path);
}

RunGuard::RunGuard(const SourceTree& tree, const ConvertQueue& jobs)
    : sourceTree(tree), queue(jobs) {
    sourcePaths.Reserve(size_t(queue.GetCount()));
    for (int32_t position = 0; position < queue.GetCount(); ++position) {
        sourcePaths.Add(HashBytes(NormalPath(queue.SourceFile(position))), uint32_t(position));
    }
}

bool MayWriteResult(const RunGuard& guard, const std::string& path, const std::string& source,
                    std::string* reason) {
    FileId id{};
    const bool exists = GetFileId(path, &id);
    const std::string normal = NormalPath(path);
    const auto isSource = [&](uint32_t position) {
        return NormalPath(guard.queue.SourceFile(int32_t(position))) == normal;
    };
    // The id finds a source reached through another name or link; the path still finds a queued
    // source whose file has no id to read.
    if ((exists && guard.sourceTree.fileIds.Contains(id)) ||
        guard.sourcePaths.Find(HashBytes(normal), isSource) >= 0) {
        *reason = "would overwrite a source file";
        return false;
    }
    const int32_t claimed = guard.claimedPaths.Find(guard.queue, normal);
    if (claimed >= 0) {
        const std::string claimant = guard.queue.SourceFile(claimed);
        // The claimant itself may pass. If a.jpg and a.gif in one folder both become a.png, the
        // first in the queue holds the name and the second is refused.
        if (claimant != source) {
            *reason =
                "result name '" + path + "' is already used in this run by '" + claimant + "'";
            return false;
        }
    }
    const int32_t written = guard.writtenPaths.Find(guard.queue, normal);
    // A match by id alone has no position in written, so the message then names no source.
    if (written >= 0 || (exists && IsWrittenFile(guard, id))) {
        *reason = "result name '" + path + "' is already used in this run" +
                  (written >= 0 ? " by '" + guard.queue.SourceFile(written) + "'" : "");
        return false;
    }
    struct stat info {};
    // lstat looks at a link itself, so a symbolic link at the path is refused even when it leads
    // to a regular file or nowhere.
    if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *reason = "result name '" + path + "' exists and is not a regular file";
        return false;
    }
    return true;
}

bool MakeResultFolder(RunGuard& guard, const std::string& folder, std::string* reason) {
    if (guard.cleanedFolders.count(folder) > 0) {
        return true;
    }
    if (!EnsureResultFolder(guard.sourceTree.resultRoot, folder, true, reason)) {
        return false;
    }
    std::string why;
    if (!CheckWritableFolder(folder, &why)) {
        *reason = "cannot create folder '" + folder + "': " + why;
        return false;
    }
    RemoveStaleTemporaryFiles(folder);
    // Inserted only after both checks pass, so a folder that failed is tried again for the next
    // job.
    guard.cleanedFolders.insert(folder);
    return true;
}

void RecordWrittenResult(RunGuard& guard, const ConvertJob& job, const std::string& name) {
    const uint32_t entry = guard.writtenPaths.Add(guard.queue, job.position, name);
    FileId id{};
    if (GetFileId(job.resultFolder + name, &id)) {
        // An inode number freed during the run may return with a newer result. The known record is
        // then moved to the new path, since the old one no longer leads to that file and
        // IsWrittenFile would reject it.
        const int64_t known = FindWrittenId(guard, id);
        if (known >= 0) {
            guard.writtenIds[size_t(known)].entry = entry;
        } else {
            guard.writtenIds.push_back(WrittenFile{id, entry});
            guard.writtenIdIndex.Add(HashFileId(id), uint32_t(guard.writtenIds.size() - 1));
        }
    }
}
