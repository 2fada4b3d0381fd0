#include "convert/folder_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "image/format_table.h"
#include "platform/files.h"

namespace {

void PassOver(RunContext& context, const std::string& path) {
    ++context.sourceTree.ignoredFiles;
    if (IProgressHost* host = context.GetHost()) {
        host->ReportPassedOver(path);
    }
}

void AddJob(RunContext& context, const std::string& sourceFile, const std::string& resultFolder,
            const ConvertSettings& settings, ImageFormat format) {
    context.jobQueue.AddTail(sourceFile, resultFolder, settings, format);
    if (IProgressHost* host = context.GetHost()) {
        host->ShowTotal(context.jobQueue.GetCount());
    }
}

void ReportUnreadFolder(RunContext& context, const std::string& path, const std::string& reason) {
    if (IProgressHost* host = context.GetHost()) {
        host->ReportUnreadFolder(path, reason);
    }
}

// What the walk keeps from its start to its end.
struct ScanWalk {
    RunContext& run;
    const ConvertSettings& settings;
    bool resultExists;
    FileId resultId;
    std::string resultPath;     // absolute, normalised
    std::string root;           // the source folder with its links resolved
    std::set<FolderId> walked;  // every folder listed so far, by identity
    FolderLinkCounts links;
};

// A result folder inside the source tree is not walked, or each run would
// convert the previous run's results again.
bool IsResultFolder(const ScanWalk& walk, const std::string& path, const FileId& id) {
    if (walk.resultExists && id == walk.resultId) {
        return true;
    }
    return NormalPath(path) == walk.resultPath;
}

// Whether to walk through a link to a folder, counted by why. A folder of the
// source tree is walked where it lies, so that its results mirror its own
// path and a link to an ancestor or a sibling adds nothing; one out of the
// tree only with followLinks, and never twice.
bool FollowFolderLink(ScanWalk& walk, const std::string& path, const FolderId& id) {
    const std::string real = RealPath(path);
    if (real.empty()) {
        ++walk.links.nowhere;  // gone since it was listed
        return false;
    }
    if (real == walk.root ||
        real.starts_with(walk.root.ends_with('/') ? walk.root : walk.root + "/")) {
        ++walk.links.within;
        return false;
    }
    if (!walk.settings.extras.followLinks) {
        ++walk.links.outside;
        return false;
    }
    if (walk.walked.contains(id)) {
        ++walk.links.walkedAlready;
        return false;
    }
    ++walk.links.followed;
    return true;
}

// False, with errno set, when the folder cannot be listed.
bool ScanTree(const std::string& folder, const std::string& resultFolder, ScanWalk& walk) {
    FolderListing listing;
    if (!ListFolder(folder, &listing)) {
        return false;
    }
    // A folder met again by another path (a bind mount, a link that changed
    // since it was looked at) is walked once.
    if (!walk.walked.insert(listing.id).second) {
        return true;
    }
    for (const FolderEntry& entry : listing.entries) {
        if (walk.run.IsStopRequested()) {
            break;
        }
        if (entry.name != "." && entry.name != "..") {
            const std::string path = folder + "/" + entry.name;
            if (entry.isFolder) {
                const bool enter = !IsResultFolder(walk, path, entry.id) &&
                                   (entry.isLink ? FollowFolderLink(walk, path, entry.id)
                                                 : !walk.walked.contains(entry.id));
                if (enter && !ScanTree(path, resultFolder + "/" + entry.name, walk)) {
                    ReportUnreadFolder(walk.run, path, std::strerror(errno));
                }
            } else if (entry.isRegular) {
                // A link to a file is queued as the file it names, even one
                // queued already by another name: its result mirrors the
                // link's own path, as it always has.
                walk.run.sourceTree.fileIds.Add(entry.id);
                if (!QueueImageFile(walk.run, path, resultFolder, walk.settings)) {
                    PassOver(walk.run, path);
                }
            } else if (entry.isLink && entry.id == FileId{0, 0}) {
                ++walk.links.nowhere;
            }
        }
        if (walk.run.options.pauseWhileScanning) {
            SleepMilliseconds(1);
        }
    }
    return true;
}

}  // namespace

bool ScanFolder(RunContext& context, const std::string& folder, const std::string& resultFolder,
                const ConvertSettings& settings) {
    ScanWalk walk{.run = context,
                  .settings = settings,
                  .resultExists = false,
                  .resultId = FileId{0, 0},
                  .resultPath = NormalPath(resultFolder),
                  .root = RealPath(folder),
                  .walked = {},
                  .links = {}};
    walk.resultExists = GetFileId(resultFolder, &walk.resultId);
    const bool listed = ScanTree(folder, resultFolder, walk);
    IProgressHost* host = context.GetHost();
    if (host != nullptr && walk.links != FolderLinkCounts{}) {
        host->ReportFolderLinks(walk.links);
    }
    return listed;
}

void QueueListedFiles(RunContext& context, const std::vector<ListedFile>& files,
                      const ConvertSettings& settings) {
    for (const ListedFile& file : files) {
        if (context.IsStopRequested()) {
            break;
        }
        FileId id{};
        if (GetFileId(file.path, &id)) {
            context.sourceTree.fileIds.Add(id);
        }
        // A folder named as a file is queued whatever its name, so that its
        // job fails ("is a folder") instead of passing it over.
        struct stat info {};
        if (stat(file.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            AddJob(context, file.path, file.resultFolder, settings, FORMAT_BMP);
        } else if (!QueueImageFile(context, file.path, file.resultFolder, settings)) {
            PassOver(context, file.path);
        }
    }
}

bool QueueImageFile(RunContext& context, const std::string& filePath,
                    const std::string& resultFolder, const ConvertSettings& settings) {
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
    const FormatInfo* known = FindFormatByExtension(extension);
    if (known == nullptr) {
        return false;
    }
    if (known->scan == ScanKind::kAllFormats && !settings.extras.allFormats) {
        ++context.sourceTree.allFormatsIgnored[extension];
        return false;
    }
    AddJob(context, filePath, resultFolder, settings, known->code);
    return true;
}

std::vector<std::pair<std::string, int32_t>> AllFormatsIgnored(const SourceTree& tree) {
    std::vector<std::pair<std::string, int32_t>> counts;
    for (const FormatInfo& format : AllFormats()) {
        if (format.scan != ScanKind::kAllFormats) {
            continue;
        }
        for (std::string_view extension : format.extensions) {
            const auto counted = tree.allFormatsIgnored.find(std::string(extension));
            if (counted != tree.allFormatsIgnored.end()) {
                counts.emplace_back(extension, counted->second);
            }
        }
    }
    return counts;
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
