#include "convert/run_guard.h"

#include <sys/stat.h>

#include "convert/folder_scan.h"
#include "platform/result_file.h"

namespace {

// Whether the file `id` is a result this run wrote: under another name on a
// file system that folds case, say, or through a hard link.
bool IsWrittenFile(const RunGuard& guard, const FileId& id) {
    const auto written = guard.writtenIds.find(id);
    FileId now{};
    return written != guard.writtenIds.end() && GetFileId(written->second, &now) && now == id;
}

}  // namespace

bool MayWriteResult(const RunGuard& guard, const std::string& path, const std::string& source,
                    std::string* reason) {
    FileId id{};
    const bool exists = GetFileId(path, &id);
    if ((exists && guard.sourceTree.fileIds.count(id) > 0) ||
        guard.sourcePaths.count(NormalPath(path)) > 0) {
        *reason = "would overwrite a source file";
        return false;
    }
    const auto claimed = guard.claimedPaths.find(NormalPath(path));
    if (claimed != guard.claimedPaths.end() && claimed->second != source) {
        *reason =
            "result name '" + path + "' is already used in this run by '" + claimed->second + "'";
        return false;
    }
    const auto written = guard.writtenPaths.find(NormalPath(path));
    if (written != guard.writtenPaths.end() || (exists && IsWrittenFile(guard, id))) {
        *reason = "result name '" + path + "' is already used in this run" +
                  (written != guard.writtenPaths.end() ? " by '" + written->second + "'" : "");
        return false;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *reason = "result name '" + path + "' exists and is not a regular file";
        return false;
    }
    return true;
}

bool MakeResultFolder(RunGuard& guard, const std::string& folder, std::string* reason) {
    if (!EnsureResultFolder(guard.sourceTree.resultRoot, folder, true, reason)) {
        return false;
    }
    std::string why;
    if (!CheckWritableFolder(folder, &why)) {
        *reason = "cannot create folder '" + folder + "': " + why;
        return false;
    }
    if (guard.cleanedFolders.insert(folder).second) {
        RemoveStaleTemporaryFiles(folder);
    }
    return true;
}

void RecordWrittenResult(RunGuard& guard, const std::string& path, const std::string& source) {
    guard.writtenPaths.emplace(NormalPath(path), source);
    FileId id{};
    if (GetFileId(path, &id)) {
        guard.writtenIds.insert_or_assign(id, NormalPath(path));
    }
}
