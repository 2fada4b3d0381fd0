// Files and folders as the engine needs them: a folder listing in byte-wise
// name order (the same numbering on every run and every file system), creating
// one folder, copying a file with its modification time, writing a whole
// buffer to a descriptor, and a pause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Identifies a file or folder on disk, whatever path led to it.
struct FileId {
    uint64_t device;
    uint64_t inode;
    auto operator<=>(const FileId&) const = default;
};
using FolderId = FileId;

struct FolderEntry {
    std::string name;
    bool isFolder;   // a folder, or a link that leads to one
    bool isRegular;  // a regular file, or a link that leads to one
    bool isLink;     // a symbolic link, whatever it leads to
    FileId id;       // of what the entry leads to; zero when it leads nowhere
};

struct FolderListing {
    FolderId id;
    std::vector<FolderEntry> entries;  // "." and ".." included, as listed
};

// False when the folder cannot be opened for listing. One stat an entry: the
// listing's own type tells a link apart before it is followed.
bool ListFolder(const std::string& folder, FolderListing* listing);

// False when the folder cannot be made (also when it exists already).
bool CreateFolder(const std::string& path);

// Copies a regular file's contents and modification time, replacing an
// existing destination unless failIfExists. The copy appears under the
// destination's name only complete (see result_file.h). Fails, leaving both
// untouched, when the destination is the source file itself. On false,
// *reason (when given) says why.
bool CopyFile(const std::string& existing, const std::string& destination, bool failIfExists,
              std::string* reason = nullptr);

// Gives `destination` (not followed when it is a link) the access and
// modification times of `existing`. On false *reason says why.
bool CopyFileDates(const std::string& existing, const std::string& destination,
                   std::string* reason);

// The identity of what a path leads to; false when it leads nowhere.
bool GetFileId(const std::string& path, FileId* id);

// True only for a regular file that can be opened for reading; a folder ("is
// a folder"), a FIFO or a device is refused without being opened. On false
// *reason says why.
bool CheckReadableFile(const std::string& path, std::string* reason);

// A folder text made absolute from the working folder, with no trailing '/'
// (names are joined to it with one '/'); otherwise as typed.
std::string AbsoluteFolder(const std::string& path);

// Absolute and lexically normal, to compare two paths to one place.
std::string NormalPath(const std::string& path);

// Absolute with every link resolved; empty when the path leads nowhere.
std::string RealPath(const std::string& path);

// How far CheckWritableFolder goes: the permissions alone, or a file made
// there too, since some folders take no new file whatever access() says
// (/proc, even for root).
enum class WritableCheck { kPermissions, kProbeFile };

// Whether a result folder can be used: it is a writable folder, or it can be
// created because its nearest existing ancestor is one. With kProbeFile a
// file is made in that folder under a temporary file's name (ProbeFolder)
// and removed; nothing else is created. On false *reason is the system's
// text (e.g. "Not a directory").
bool CheckWritableFolder(const std::string& folder, std::string* reason,
                         WritableCheck check = WritableCheck::kPermissions);

void SleepMilliseconds(uint32_t milliseconds);

// Writes all of data to the descriptor, again after an interruption; false
// on an error.
bool WriteAll(int fd, const char* data, size_t length);
