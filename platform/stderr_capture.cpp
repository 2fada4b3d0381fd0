#include "platform/stderr_capture.h"

#include <unistd.h>

#include <cstdio>

#include "platform/files.h"

namespace {

thread_local CStderrCapture* t_capture = nullptr;

bool WriteToStderr(const char* data, size_t size) {
    return WriteAll(STDERR_FILENO, data, size);
}

ssize_t WriteStream(void*, const char* data, size_t size) {
    if (t_capture != nullptr) {
        t_capture->Take(data, size);
        return ssize_t(size);
    }
    return WriteToStderr(data, size) ? ssize_t(size) : -1;
}

// glibc lets a program set stderr; the libraries print through it. Unbuffered
// as the stream it replaces, so nothing waits in a buffer. Before main, so no
// other thread reads the variable while it changes.
const bool g_streamReplaced = [] {
    cookie_io_functions_t functions{};
    functions.write = WriteStream;
    FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream == nullptr) {
        return false;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    stderr = stream;
    return true;
}();

}  // namespace

CStderrCapture::CStderrCapture(bool (*keep)(std::string_view line))
    : m_keep(keep), m_outer(t_capture) {
    t_capture = this;
}

CStderrCapture::~CStderrCapture() {
    t_capture = m_outer;
    if (!m_pending.empty()) {
        Finish(m_pending, false);
    }
}

void CStderrCapture::Take(const char* data, size_t size) {
    std::string_view rest(data, size);
    for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        if (m_pending.empty()) {
            Finish(rest.substr(0, end), true);
        } else {
            m_pending.append(rest.substr(0, end));
            Finish(m_pending, true);
            m_pending.clear();
        }
        rest.remove_prefix(end + 1);
    }
    m_pending.append(rest);
}

void CStderrCapture::Finish(std::string_view line, bool ended) {
    if (m_keep(line)) {
        m_lines.emplace_back(line);
        return;
    }
    // One write, so a line printed on another thread cannot come between.
    std::string text(line);
    if (ended) {
        text.push_back('\n');
    }
    WriteToStderr(text.data(), text.size());
}
