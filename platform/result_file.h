// Results complete or absent. A result is written to a temporary file in its
// own folder and renamed over its final name only once it has been written
// and closed without error. Where the file system allows it the temporary
// file is unnamed (O_TMPFILE) until it is complete, so no other process can
// see or remove it; it is then linked under a hidden name and renamed. Else
// it is a hidden file ".NAME.imgtmp-XXXXXX", created exclusively and locked
// (flock, checked) from its first microsecond until it is renamed. A process
// killed at any moment leaves at most such a hidden file; a later run removes
// those whose writer is gone (their lock can be taken) and that are older
// than a minute, so a file in its first instants is never taken for stale.
#pragma once

#include <string>

class CTemporaryFile {
public:
    CTemporaryFile() = default;
    // Removes the temporary file unless it was committed.
    ~CTemporaryFile();

    CTemporaryFile(const CTemporaryFile&) = delete;
    CTemporaryFile& operator=(const CTemporaryFile&) = delete;

    // Creates the temporary file beside destination (named after it). False
    // with *reason.
    bool Create(const std::string& destination, std::string* reason);
    // The hidden name; empty while the file is unnamed.
    const std::string& GetPath() const { return m_path; }
    // The open, empty temporary file, for writing straight into it.
    int GetDescriptor() const { return m_fd; }
    // Writes all `size` bytes, going on after an interrupted write. False
    // with *reason: `what` followed by the system's words.
    bool WriteAll(const char* data, size_t size, const std::string& what, std::string* reason);
    // Renames the temporary file over the destination, which must be absent
    // or a regular file. False with *reason (the temporary file is removed).
    bool Commit(std::string* reason) { return CommitAs(m_destination, reason); }
    // The same under a name decided since, in the same folder.
    bool CommitAs(const std::string& destination, std::string* reason);

private:
    bool CreateNamed(std::string* reason);
    bool LinkUnnamed(std::string* reason);
    void Remove();

    std::string m_folder;  // the destination's folder, with its '/', or empty
    std::string m_path;
    std::string m_destination;
    int m_fd = -1;
    int m_slot = -1;
};

// Whether temporary files may be unnamed where the file system allows it; on
// by default, off when IMGCONV_NAMED_TEMPORARY_FILES=1 is set, so that the
// named way can be tried on any file system.
void UseUnnamedTemporaryFiles(bool use);

// Removes every named temporary file this process is writing. Safe in a
// signal handler: used when a second interrupt ends the process at once.
void RemovePendingTemporaryFiles();

// Makes a file in an existing folder under a temporary file's name and
// removes it again; false with the system's text when it cannot be made.
bool ProbeFolder(const std::string& folder, std::string* reason);

// Removes the temporary files in a folder that no live writer holds and
// that are older than a minute.
void RemoveStaleTemporaryFiles(const std::string& folder);
