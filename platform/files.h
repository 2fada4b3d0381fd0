// Files and folders as the engine needs them: a folder listing in byte-wise
// name order (the same numbering on every run and every file system), creating
// one folder, copying a file with its modification time, and a pause.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Identifies a folder on disk, so that a walk can tell a folder it has seen
// already, whatever path led to it.
struct FolderId {
    uint64_t device;
    uint64_t inode;
    auto operator<=>(const FolderId&) const = default;
};

struct FolderEntry {
    std::string name;
    bool isFolder;  // a folder, or a link that leads to one
};

struct FolderListing {
    FolderId id;
    std::vector<FolderEntry> entries;  // "." and ".." included, as listed
};

// False when the folder cannot be opened for listing.
bool ListFolder(const std::string& folder, FolderListing* listing);

// False when the folder cannot be made (also when it exists already).
bool CreateFolder(const std::string& path);

// Copies contents and modification time, replacing an existing destination
// unless failIfExists. Fails, leaving both untouched, when the destination is
// the source file itself.
bool CopyFile(const std::string& existing, const std::string& destination, bool failIfExists);

// Whether a result folder can be used: it is a writable folder, or it can be
// created because its nearest existing ancestor is one. Creates nothing; on
// false *reason is the system's text (e.g. "Not a directory").
bool CheckWritableFolder(const std::string& folder, std::string* reason);

void SleepMilliseconds(uint32_t milliseconds);
