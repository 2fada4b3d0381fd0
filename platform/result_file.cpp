#include "platform/result_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

namespace {

constexpr char kMarker[] = ".imgtmp-";
constexpr size_t kRandomLength = 6;

// Paths of the temporary files being written, readable from a signal
// handler: a slot is claimed, filled, then published; the handler only reads
// published slots. Claiming a slot never allocates.
// Up to three per worker are pending at once (writing, written, committing).
constexpr int kSlots = 256;

std::mutex g_creatingLock;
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

}  // namespace

CTemporaryFile::~CTemporaryFile() {
    Remove();
}

bool CTemporaryFile::Create(const std::string& destination, std::string* reason) {
    Remove();
    const size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
    // Cut long names so that the temporary name still fits in NAME_MAX.
    const std::string name = destination.substr(folder.size(), 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + "." + name + kMarker + RandomSuffix();
        // 0666 so that the result gets the permissions the umask gives.
        // A file between its creation and its lock looks stale: this
        // process's cleaning waits until it is locked.
        std::unique_lock<std::mutex> creating(g_creatingLock);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            *reason = "cannot create a file in '" + folder + "': " + SystemText(errno);
            return false;
        }
        // The lock tells a later run that this writer is alive.
        flock(fd, LOCK_EX | LOCK_NB);
        creating.unlock();
        m_fd = fd;
        m_path = path;
        m_destination = destination;
        m_slot = PublishPath(path);
        return true;
    }
    *reason = "cannot create a temporary file in '" + folder + "'";
    return false;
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

void RemoveStaleTemporaryFiles(const std::string& folder) {
    const std::lock_guard<std::mutex> creating(g_creatingLock);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const int dirFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) {
            continue;
        }
        const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info {};
        // A writer that is still running holds the lock.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            unlinkat(dirFd, entry->d_name, 0);
        }
        close(fd);
    }
    closedir(dir);
}
