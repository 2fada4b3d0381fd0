// Results complete or absent. A result is written to a hidden temporary file
// in its own folder (".NAME.imgtmp-XXXXXX", created exclusively and locked
// while it is written) and renamed over its final name only once it has been
// written and closed without error. A process killed at any moment leaves at
// most such a temporary file; the next run removes those whose writer is gone.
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
    const std::string& GetPath() const { return m_path; }
    // The open, empty temporary file, for writing straight into it.
    int GetDescriptor() const { return m_fd; }
    // Renames the temporary file over the destination, which must be absent
    // or a regular file. False with *reason (the temporary file is removed).
    bool Commit(std::string* reason) { return CommitAs(m_destination, reason); }
    // The same under a name decided since, in the same folder.
    bool CommitAs(const std::string& destination, std::string* reason);

private:
    void Remove();

    std::string m_path;
    std::string m_destination;
    int m_fd = -1;
    int m_slot = -1;
};

// Removes every temporary file this process is writing. Safe in a signal
// handler: used when a second interrupt ends the process at once.
void RemovePendingTemporaryFiles();

// Removes the temporary files in a folder that no live writer holds.
void RemoveStaleTemporaryFiles(const std::string& folder);
