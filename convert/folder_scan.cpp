#include "convert/folder_scan.h"

#include <set>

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

bool ScanTree(const std::string& folder, const std::string& resultFolder,
              const ConvertSettings& settings, std::set<FolderId>& walked) {
    FolderListing listing;
    if (!ListFolder(folder, &listing)) {
        return false;
    }
    // A link back into the tree would otherwise make the walk endless.
    if (!walked.insert(listing.id).second) {
        return false;
    }
    for (const FolderEntry& entry : listing.entries) {
        if (g_stopRequested.load(std::memory_order_relaxed)) {
            break;
        }
        if (entry.name != "." && entry.name != "..") {
            const std::string path = folder + "/" + entry.name;
            if (entry.isFolder) {
                ScanTree(path, resultFolder + "/" + entry.name, settings, walked);
            } else {
                QueueImageFile(path, resultFolder, settings);
            }
        }
        SleepMilliseconds(1);
    }
    return true;
}

}  // namespace

bool ScanFolder(std::string folder, std::string resultFolder, ConvertSettings settings) {
    std::set<FolderId> walked;
    return ScanTree(folder, resultFolder, settings, walked);
}

void QueueImageFile(const std::string& filePath, const std::string& resultFolder,
                    const ConvertSettings& settings) {
    const size_t dot = filePath.rfind('.');
    if (dot == std::string::npos) {
        return;
    }
    std::string extension = filePath.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    for (const SourceExtension& known : kSourceExtensions) {
        if (extension == known.text) {
            g_jobQueue.AddTail(ConvertJob{settings, resultFolder, filePath, known.format});
            if (IProgressHost* host = GetProgressHost()) {
                host->ShowTotal(g_jobQueue.GetCount());
            }
            return;
        }
    }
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
