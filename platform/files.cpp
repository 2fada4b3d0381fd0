/*
 * Wraps POSIX calls to list folders, copy files and check paths before they are used. Files are
 * told apart by device and inode, so two spellings of a path, or a link and its target, count as
 * one file. A copy runs from an open source descriptor through a fixed buffer into a
 * CTemporaryFile, then receives the source's times, and takes the destination's name last. Where a
 * caller passes a reason string, a failure leaves its cause there as text.
 */
#include "platform/files.h"

#include "platform/result_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

// Closes a descriptor on every path out of CopyFile.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    // A failed open() gives -1, which may be held here like any other value and is skipped.
    ~FileDescriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    // A copy would close the same number twice, and the second close could hit a descriptor opened
    // in between.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Returns true at end of input. On false, errno still belongs to the read or write that failed,
// and CopyFile turns it into text.
bool CopyContents(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!WriteAll(to, buffer, size_t(got))) {
            return false;
        }
    }
}

}  // namespace

// write() may take less than it was given: if 40000 of 65536 bytes go out, the next round sends
// the remaining 25536 from data + 40000.
bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= size_t(written);
    }
    return true;
}

// Neither failing return touches *listing, since the id and the entries are replaced only after
// the folder is open and identified.
bool ListFolder(const std::string& folder, FolderListing* listing) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    const int fd = dirfd(dir);
    struct stat self {};
    // Asking the open descriptor, not the path again, ties the id to the very folder being read,
    // even if the path is renamed meanwhile.
    if (fstat(fd, &self) != 0) {
        closedir(dir);
        return false;
    }
    listing->id = FolderId{uint64_t(self.st_dev), uint64_t(self.st_ino)};
    listing->entries.clear();
    while (const dirent* entry = readdir(dir)) {
        struct stat target {};
        // A link is taken for what it leads to; the listing's type saves a
        // second stat, except on file systems that leave it unknown.
        FolderEntry listed{entry->d_name, false, false, entry->d_type == DT_LNK, FileId{0, 0}};
        // A known link is followed at once. Anything else is looked at without following, so a
        // link whose type was unknown shows up as S_ISLNK and gets the second stat below.
        int got = fstatat(fd, entry->d_name, &target, listed.isLink ? 0 : AT_SYMLINK_NOFOLLOW);
        if (got == 0 && S_ISLNK(target.st_mode)) {
            listed.isLink = true;
            got = fstatat(fd, entry->d_name, &target, 0);
        }
        // An entry that cannot be examined, such as a dangling link, stays in the listing with
        // both type flags false and a zero id.
        if (got == 0) {
            listed.isFolder = S_ISDIR(target.st_mode);
            listed.isRegular = S_ISREG(target.st_mode);
            listed.id = FileId{uint64_t(target.st_dev), uint64_t(target.st_ino)};
        }
        listing->entries.push_back(std::move(listed));
    }
    // This also closes fd, which belongs to the directory stream and must not be closed
    // separately.
    closedir(dir);
    // std::string compares as unsigned bytes.
    std::sort(listing->entries.begin(), listing->entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}

// Makes one level only: a missing parent is a failure. The process umask narrows 0777.
bool CreateFolder(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0;
}

bool CopyFile(const std::string& existing, const std::string& destination, bool failIfExists,
              std::string* reason) {
    std::string why;
    // The lambda lets each step return early while the reason is handed over in one place, after
    // the descriptor and the temporary file have gone out of scope.
    const bool copied = [&] {
        // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check on
        // the open descriptor then refuses it.
        FileDescriptor from(open(existing.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat source {};
        if (from.get() < 0 || fstat(from.get(), &source) != 0) {
            why = std::strerror(errno);
            return false;
        }
        if (!S_ISREG(source.st_mode)) {
            why = "not a regular file";
            return false;
        }
        struct stat target {};
        // stat() follows links, so a hard or symbolic link to the source is caught too. Inode
        // numbers are unique only within a device, hence both comparisons. This test precedes
        // failIfExists so that the more specific reason is reported.
        if (stat(destination.c_str(), &target) == 0) {
            if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
                why = "would overwrite a source file";
                return false;
            }
            if (failIfExists) {
                why = std::strerror(EEXIST);
                return false;
            }
        }
        CTemporaryFile to;
        if (!to.Create(destination, &why)) {
            return false;
        }
        if (!CopyContents(from.get(), to.GetDescriptor())) {
            why = "cannot copy: " + std::string(std::strerror(errno));
            return false;
        }
        // Set after the contents, because each write would move the modification time again. The
        // order is access time, then modification time.
        const timespec times[2] = {source.st_atim, source.st_mtim};
        if (futimens(to.GetDescriptor(), times) != 0) {
            why = "cannot keep the modification time: " + std::string(std::strerror(errno));
            return false;
        }
        return to.Commit(&why);
    }();
    if (!copied && reason != nullptr) {
        *reason = why;
    }
    return copied;
}

// A link given as `existing` is followed and lends its target's times, while a link given as
// `destination` receives them itself.
bool CopyFileDates(const std::string& existing, const std::string& destination,
                   std::string* reason) {
    struct stat source {};
    if (stat(existing.c_str(), &source) != 0) {
        *reason = std::strerror(errno);
        return false;
    }
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        *reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool GetFileId(const std::string& path, FileId* id) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    *id = FileId{uint64_t(info.st_dev), uint64_t(info.st_ino)};
    return true;
}

bool CheckReadableFile(const std::string& path, std::string* reason) {
    // Looked at before it is opened: opening a FIFO or a device could block.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        *reason = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *reason = "is a folder";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = "not a regular file";
        return false;
    }
    // The open is itself the test of readability; the descriptor closes again on return.
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    return true;
}
std::string AbsoluteFolder(const std::string& path) {
    std::error_code error;
    std::string absolute = std::filesystem::absolute(path, error).string();
    if (error) {
        absolute = path;
    }
    // Stopping at one character keeps the root: "/a//" becomes "/a", but "/" stays "/".
    while (absolute.size() > 1 && absolute.back() == '/') {
        absolute.pop_back();
    }
    return absolute;
}

// Normalising "/a/b/.." gives "/a/", so the outer AbsoluteFolder call strips the slash again. The
// folding is done on the text alone, without looking at links.
std::string NormalPath(const std::string& path) {
    return AbsoluteFolder(std::filesystem::path(AbsoluteFolder(path)).lexically_normal().string());
}

std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return "";
    }
    std::string resolved(real);
    // realpath() allocated this buffer with malloc because it was given none.
    free(real);
    return resolved;
}

// Climbs until something exists: for "out/a/b" where only "out" exists, it tries "out/a/b", then
// "out/a", and judges "out".
bool CheckWritableFolder(const std::string& folder, std::string* reason, WritableCheck check) {
    std::string path = folder.empty() ? "." : folder;
    for (;;) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                *reason = std::strerror(ENOTDIR);
                return false;
            }
            // access() also answers EROFS for a read-only file system.
            if (access(path.c_str(), W_OK | X_OK) != 0) {
                *reason = std::strerror(errno);
                return false;
            }
            return check == WritableCheck::kPermissions || ProbeFolder(path, reason);
        }
        // Only a missing name is a reason to climb. "." and "/" have no parent to try, so they end
        // the loop.
        if (errno != ENOENT || path == "." || path == "/") {
            *reason = std::strerror(errno);
            return false;
        }
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) {
            path = ".";
        } else {
            // Keeps the slash when it is the root: "/new" becomes "/", while "out/new" becomes
            // "out".
            path.erase(slash == 0 ? 1 : slash);
        }
    }
}

void SleepMilliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
