#include "platform/result_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

namespace {

constexpr char kMarker[] = ".imgtmp-";
constexpr size_t kRandomLength = 6;

// Paths of the temporary files being written, readable from a signal
// handler: a slot is claimed, filled, then published; the handler only reads
// published slots. Claiming a slot never allocates.
// Up to three per worker are pending at once (writing, written, committing).
constexpr int kSlots = 256;

// A temporary file younger than this is never taken for stale, whatever its
// lock says.
constexpr time_t kStaleSeconds = 60;

enum SlotState : int { kFree, kFilling, kPublished };
std::atomic<int> g_slotState[kSlots];
char g_slotPath[kSlots][PATH_MAX];

int PublishPath(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (int slot = 0; slot < kSlots; ++slot) {
        int expected = kFree;
        if (g_slotState[slot].compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_slotPath[slot], path.c_str(), path.size() + 1);
            g_slotState[slot].store(kPublished, std::memory_order_release);
            return slot;
        }
    }
    return -1;
}

void WithdrawPath(int slot) {
    if (slot >= 0) {
        g_slotState[slot].store(kFree, std::memory_order_release);
    }
}

std::string RandomSuffix() {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string suffix(kRandomLength, ' ');
    for (char& c : suffix) {
        c = kAlphabet[pick(generator)];
    }
    return suffix;
}

// ".NAME.imgtmp-XXXXXX": a hidden name no source scan queues (its extension
// is not an image's) and that a later run can recognise.
bool IsTemporaryName(const std::string& name) {
    const size_t marker = name.rfind(kMarker);
    return name.size() > 1 && name[0] == '.' && marker != std::string::npos && marker > 0 &&
           name.size() == marker + sizeof kMarker - 1 + kRandomLength;
}

std::string SystemText(int error) {
    return std::strerror(error);
}

// -1 until read from the environment, then 0 or 1.
std::atomic<int> g_unnamed{-1};

bool UnnamedAllowed() {
    int unnamed = g_unnamed.load();
    if (unnamed < 0) {
        const char* named = std::getenv("IMGCONV_NAMED_TEMPORARY_FILES");
        unnamed = named != nullptr && std::strcmp(named, "1") == 0 ? 0 : 1;
        g_unnamed.store(unnamed);
    }
    return unnamed == 1;
}

// Takes the writer's lock. Where the file system has no locks at all, no
// cleaner can take one either, so the file is as safe without it.
bool LockForWriting(int fd) {
    return flock(fd, LOCK_EX | LOCK_NB) == 0 || errno == ENOLCK || errno == EOPNOTSUPP;
}

// What open(O_TMPFILE) answers where the kernel or the file system lacks it.
bool LacksUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

void UseUnnamedTemporaryFiles(bool use) {
    g_unnamed.store(use ? 1 : 0);
}

CTemporaryFile::~CTemporaryFile() {
    Remove();
}

bool CTemporaryFile::Create(const std::string& destination, std::string* reason) {
    Remove();
    const size_t slash = destination.rfind('/');
    m_folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
    m_destination = destination;
    if (UnnamedAllowed()) {
        // 0666 so that the result gets the permissions the umask gives.
        const int fd =
            open(m_folder.empty() ? "." : m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Taken now, so that the file is locked the moment it gets a name.
            if (!LockForWriting(fd)) {
                *reason = "cannot lock a file in '" + m_folder + "': " + SystemText(errno);
                close(fd);
                return false;
            }
            m_fd = fd;
            return true;
        }
        if (!LacksUnnamedFiles(errno)) {
            *reason = "cannot create a file in '" + m_folder + "': " + SystemText(errno);
            return false;
        }
    }
    return CreateNamed(reason);
}

bool CTemporaryFile::CreateNamed(std::string* reason) {
    // Cut long names so that the temporary name still fits in NAME_MAX.
    const std::string name = m_destination.substr(m_folder.size(), 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = m_folder + "." + name + kMarker + RandomSuffix();
        // Opened for writing before the lock is asked for: a network file
        // system grants an exclusive lock only then.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            *reason = "cannot create a file in '" + m_folder + "': " + SystemText(errno);
            return false;
        }
        // The lock tells every other run that this writer is alive.
        if (!LockForWriting(fd)) {
            *reason = "cannot lock a file in '" + m_folder + "': " + SystemText(errno);
            unlink(path.c_str());
            close(fd);
            return false;
        }
        m_fd = fd;
        m_path = path;
        m_slot = PublishPath(path);
        return true;
    }
    *reason = "cannot create a temporary file in '" + m_folder + "'";
    return false;
}

// Gives the unnamed file its hidden name; it is locked already.
bool CTemporaryFile::LinkUnnamed(std::string* reason) {
    const std::string name = m_destination.substr(m_folder.size(), 200);
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = m_folder + "." + name + kMarker + RandomSuffix();
        int linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) {
            // No /proc: the direct way, which needs the right to read any file.
            linked = linkat(m_fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
        }
        if (linked != 0 && errno == EEXIST) {
            continue;
        }
        if (linked != 0) {
            *reason = "cannot name the result in '" + m_folder + "': " + SystemText(errno);
            return false;
        }
        m_path = path;
        m_slot = PublishPath(path);
        return true;
    }
    *reason = "cannot name the result in '" + m_folder + "'";
    return false;
}

bool CTemporaryFile::WriteAll(const char* data, size_t size, const std::string& what,
                              std::string* reason) {
    while (size > 0) {
        const ssize_t written = write(m_fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            *reason = what + ": " + SystemText(errno);
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool CTemporaryFile::CommitAs(const std::string& destination, std::string* reason) {
    struct stat existing {};
    if (lstat(destination.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        *reason = "the result name exists and is not a regular file";
        Remove();
        return false;
    }
    // Closing a duplicate reports what closing the file would (a network file
    // system flushes then) while our descriptor keeps the lock.
    const int duplicate = dup(m_fd);
    if (duplicate < 0 || close(duplicate) != 0) {
        *reason = "cannot write the result: " + SystemText(errno);
        Remove();
        return false;
    }
    m_destination = destination;
    if (m_path.empty() && !LinkUnnamed(reason)) {
        Remove();
        return false;
    }
    if (rename(m_path.c_str(), destination.c_str()) != 0) {
        *reason = "cannot rename the result into place: " + SystemText(errno);
        Remove();
        return false;
    }
    WithdrawPath(m_slot);
    m_slot = -1;
    m_path.clear();
    close(m_fd);
    m_fd = -1;
    return true;
}

void CTemporaryFile::Remove() {
    if (!m_path.empty()) {
        unlink(m_path.c_str());
        m_path.clear();
    }
    WithdrawPath(m_slot);
    m_slot = -1;
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

void RemovePendingTemporaryFiles() {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (g_slotState[slot].load(std::memory_order_acquire) == kPublished) {
            unlink(g_slotPath[slot]);
        }
    }
}

bool ProbeFolder(const std::string& folder, std::string* reason) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + "/.imgconv-probe" + kMarker + RandomSuffix();
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            *reason = SystemText(errno);
            return false;
        }
        unlink(path.c_str());
        close(fd);
        return true;
    }
    *reason = SystemText(EEXIST);
    return false;
}

void RemoveStaleTemporaryFiles(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const int dirFd = dirfd(dir);
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) {
            continue;
        }
        // For writing, as a network file system wants for an exclusive lock.
        const int fd = openat(dirFd, entry->d_name, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        struct stat named {};
        // A writer that is still running holds the lock; the name must still
        // be the file that was locked when it goes.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_mtim.tv_sec + kStaleSeconds < now && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == info.st_dev && named.st_ino == info.st_ino) {
            unlinkat(dirFd, entry->d_name, 0);
        }
        close(fd);
    }
    closedir(dir);
}
