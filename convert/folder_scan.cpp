#include "convert/folder_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "convert/job_queue.h"
#include "convert/progress.h"
#include "platform/files.h"

namespace {

struct SourceExtension {
    const char* text;
    ImageFormat format;
};

constexpr SourceExtension kSourceExtensions[] = {
    {"bmp", FORMAT_BMP}, {"jpg", FORMAT_JPG},  {"jpeg", FORMAT_JPG}, {"gif", FORMAT_GIF},
    {"png", FORMAT_PNG}, {"tiff", FORMAT_TIF}, {"tif", FORMAT_TIF},
};

// What the walk keeps from its start to its end.
struct ScanContext {
    const ConvertSettings& settings;
    bool resultExists;
    FileId resultId;
    std::string resultPath;           // absolute, normalised
    std::vector<FolderId> ancestors;  // the folders from the root to the one being listed
};

// A result folder inside the source tree is not walked, or each run would
// convert the previous run's results again.
bool IsResultFolder(const ScanContext& context, const std::string& path, const FileId& id) {
    if (context.resultExists && id == context.resultId) {
        return true;
    }
    return NormalPath(path) == context.resultPath;
}

bool ScanTree(const std::string& folder, const std::string& resultFolder, ScanContext& context) {
    FolderListing listing;
    if (!ListFolder(folder, &listing)) {
        return false;
    }
    context.ancestors.push_back(listing.id);
    for (const FolderEntry& entry : listing.entries) {
        if (g_stopRequested.load(std::memory_order_relaxed)) {
            break;
        }
        if (entry.name != "." && entry.name != "..") {
            const std::string path = folder + "/" + entry.name;
            if (entry.isFolder) {
                // Only a link back to a folder on the current path is a loop;
                // any other second path to a folder is walked as well.
                const bool loop = std::find(context.ancestors.begin(), context.ancestors.end(),
                                            entry.id) != context.ancestors.end();
                if (!loop && !IsResultFolder(context, path, entry.id)) {
                    ScanTree(path, resultFolder + "/" + entry.name, context);
                }
            } else if (entry.isRegular) {
                g_sourceTree.fileIds.insert(entry.id);
                if (!QueueImageFile(path, resultFolder, context.settings)) {
                    ++g_sourceTree.ignoredFiles;
                }
            }
        }
        if (GetRunOptions().pauseWhileScanning) {
            SleepMilliseconds(1);
        }
    }
    context.ancestors.pop_back();
    return true;
}

}  // namespace

bool ScanFolder(std::string folder, std::string resultFolder, ConvertSettings settings) {
    ScanContext context{settings, false, FileId{0, 0}, NormalPath(resultFolder), {}};
    context.resultExists = GetFileId(resultFolder, &context.resultId);
    return ScanTree(folder, resultFolder, context);
}

void QueueListedFiles(const std::vector<ListedFile>& files, const ConvertSettings& settings) {
    for (const ListedFile& file : files) {
        if (g_stopRequested.load(std::memory_order_relaxed)) {
            break;
        }
        FileId id{};
        if (GetFileId(file.path, &id)) {
            g_sourceTree.fileIds.insert(id);
        }
        if (!QueueImageFile(file.path, file.resultFolder, settings)) {
            ++g_sourceTree.ignoredFiles;
        }
    }
}

bool QueueImageFile(const std::string& filePath, const std::string& resultFolder,
                    const ConvertSettings& settings) {
    const size_t dot = filePath.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string extension = filePath.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    for (const SourceExtension& known : kSourceExtensions) {
        if (extension == known.text) {
            g_jobQueue.AddTail(ConvertJob{settings, resultFolder, filePath, known.format, {}});
            if (IProgressHost* host = GetProgressHost()) {
                host->ShowTotal(g_jobQueue.GetCount());
            }
            return true;
        }
    }
    return false;
}

void EnsureDirectories(const std::string& path) {
    size_t slash = path.find('/');
    if (slash == std::string::npos) {
        return;
    }
    while ((slash = path.find('/', slash + 1)) != std::string::npos) {
        CreateFolder(path.substr(0, slash + 1));
    }
}

bool EnsureResultFolder(const std::string& root, const std::string& folder, bool create,
                        std::string* reason) {
    const bool below = !root.empty() && folder.size() >= root.size() &&
                       folder.compare(0, root.size(), root) == 0 &&
                       (folder.size() == root.size() || folder[root.size()] == '/');
    if (!below) {
        if (create) {
            EnsureDirectories(folder + "/");
        }
        return true;
    }
    if (create) {
        EnsureDirectories(root + "/");
    }
    size_t end = root.size();
    while (end < folder.size()) {
        end = std::min(folder.find('/', end + 1), folder.size());
        const std::string path = folder.substr(0, end);
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 && create && CreateFolder(path)) {
            continue;
        }
        // Looked at again: another copy of the run may have made it meanwhile.
        if (lstat(path.c_str(), &info) != 0) {
            return true;
        }
        if (S_ISLNK(info.st_mode)) {
            *reason = "result folder '" + path + "' is a symbolic link";
            return false;
        }
    }
    return true;
}
