/*
 * Turns the words after the options into the folders or files of a run, then lists those files
 * with the result folder of each. ReadSourceArguments comes first and fills the command line,
 * testing the folders on disk so that bad ones are refused at once. ListSourceFiles then reads
 * that command line without changing it, adds the paths of a list file or stdin, and mirrors
 * sub-folders of the source folder below the result folder.
 */
#include "cli/source_arguments.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "platform/files.h"

namespace {

// Opens the folder instead of judging its mode bits, so the answer is the system's own. The reason
// is set on failure only.
bool CanListFolder(const std::string& path, std::string* reason) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    closedir(dir);
    return true;
}

}  // namespace

bool ReadSourceArguments(const std::vector<const char*>& words, CommandLine* line,
                         std::string* error) {
    const size_t count = words.size();
    if (line->mergeReports) {
        if (count != 1 || words[0][0] == '\0') {
            *error = "--merge-reports takes the result folder alone";
            return false;
        }
        line->reportFolder = AbsoluteFolder(words[0]);
        return true;
    }
    // Empty words are refused before any is used as a path. The last word is the result folder, so
    // its position picks the message.
    for (size_t i = 0; i < count; ++i) {
        if (words[i][0] == '\0') {
            *error = i + 1 == count ? "missing result folder" : "missing source folder";
            return false;
        }
    }
    const bool listed = !line->filesFrom.empty();
    if (listed ? count < 1 || count > 2 : count < 1) {
        *error = listed ? "--files-from takes the result folder, after an optional source folder"
                        : "missing source folder";
        return false;
    }
    if (count < 2 && !listed) {
        *error = "missing result folder";
        return false;
    }
    // The count checks above guarantee at least one word, so back() and words[0] exist. With a
    // list and one word, both are the same word.
    const char* result = words.back();
    line->resultFolder = AbsoluteFolder(result);
    std::string reason;
    struct stat first {};
    const bool firstExists = stat(words[0], &first) == 0;
    const bool folderFirst = firstExists && S_ISDIR(first.st_mode);
    if (!listed && folderFirst && count > 2) {
        *error = std::string("unexpected argument '") + words[2] + "'";
        return false;
    }
    // A source that is no folder, or more than one source, names files.
    const bool namesFiles = !listed && !folderFirst && (count > 2 || firstExists);
    // Two words whose first does not exist are not taken as files: they go to the folder branch,
    // where the listing fails and gives the reason.
    if (namesFiles) {
        for (size_t i = 0; i + 1 < count; ++i) {
            line->sourceFiles.push_back(NormalPath(words[i]));
        }
    } else if (count == 2) {
        line->sourceFolder = AbsoluteFolder(words[0]);
        if (!CanListFolder(line->sourceFolder, &reason)) {
            *error = "cannot read source folder '" + std::string(words[0]) + "': " + reason;
            return false;
        }
    }
    // Checked before anything is written, so that a bad result folder fails
    // once and clearly rather than job by job. A dry run writes nothing.
    if (!line->run.dryRun &&
        !CheckWritableFolder(line->resultFolder, &reason, WritableCheck::kProbeFile)) {
        *error = "cannot write result folder '" + std::string(result) + "': " + reason;
        return false;
    }
    return true;
}

bool ListSourceFiles(const CommandLine& line, std::vector<ListedFile>* files, std::string* error) {
    std::vector<std::string> paths = line.sourceFiles;
    if (!line.filesFrom.empty()) {
        std::ifstream file;
        if (line.filesFrom != "-") {
            file.open(line.filesFrom);
            if (!file) {
                *error = "cannot read list '" + line.filesFrom + "': " + std::strerror(errno);
                return false;
            }
        }
        std::istream& list = line.filesFrom == "-" ? std::cin : file;
        for (std::string path; std::getline(list, path);) {
            if (path.empty()) {
                continue;
            }
            if (path[0] != '/' && !line.sourceFolder.empty()) {
                path = line.sourceFolder + "/" + path;
            }
            paths.push_back(NormalPath(path));
        }
        // getline ends the loop at the end of the list and on a read error alike; bad() tells the
        // error apart.
        if (list.bad()) {
            *error = "cannot read list '" + line.filesFrom + "'";
            return false;
        }
    }
    // The closing slash keeps a sibling out: "/in/" does not match "/input/a.jpg".
    const std::string below = NormalPath(line.sourceFolder) + "/";
    for (const std::string& path : paths) {
        std::string resultFolder = line.resultFolder;
        // Only a file below the source folder has a sub-folder to mirror.
        if (!line.sourceFolder.empty() && path.compare(0, below.size(), below) == 0) {
            const size_t slash = path.rfind('/');
            // With "/in/" (4 characters) and "/in/a/b.jpg", the last slash is at 5, so substr(3,
            // 2) appends "/a". For "/in/b.jpg" it is at 3 and nothing is appended.
            if (slash > below.size()) {
                resultFolder += path.substr(below.size() - 1, slash - below.size() + 1);
            }
        }
        files->push_back(ListedFile{path, resultFolder});
    }
    return true;
}
