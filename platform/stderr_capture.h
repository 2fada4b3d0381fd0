// Lines a library prints to the stderr stream, taken from it on the thread
// that prints them. The process's stderr stream is replaced once, before
// main, by one that writes every byte to file descriptor 2 at once, as the
// C library's own does; while a CStderrCapture lives on a thread, each whole
// line that thread prints and the capture's test accepts is kept in the
// capture instead. Writes to file descriptor 2 itself (a sanitizer's report,
// a test's redirect) are untouched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CStderrCapture {
public:
    // keep: whether a whole line (without its newline) is the library's.
    explicit CStderrCapture(bool (*keep)(std::string_view line));
    // Prints what is left of an unfinished line.
    ~CStderrCapture();

    CStderrCapture(const CStderrCapture&) = delete;
    CStderrCapture& operator=(const CStderrCapture&) = delete;

    // The kept lines, in the order printed, without their newlines.
    const std::vector<std::string>& Lines() const { return m_lines; }

    // The stream's writer hands this thread's bytes over here.
    void Take(const char* data, size_t size);

private:
    void Finish(std::string_view line, bool ended);

    bool (*m_keep)(std::string_view line);
    CStderrCapture* m_outer;
    std::string m_pending;
    std::vector<std::string> m_lines;
};
