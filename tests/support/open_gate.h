// Holds another process or thread at its opening of one file, without any
// sleep: a write lease on the file makes another open wait until the lease is
// given up (or the kernel's lease-break time, 45 s by default, has passed).
// The holder learns of the waiting open from the lease, which reads as
// breaking (Entered), or, when it asks for a signal, by SIGIO (WaitForOpen;
// SIGIO is then blocked in the calling thread and must be in every other).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace testing_support {

class COpenGate {
public:
    COpenGate(const std::string& path, bool signal) : m_signal(signal) {
        if (m_signal) {
            sigset_t io = IoSignal();
            pthread_sigmask(SIG_BLOCK, &io, &m_savedMask);
        }
        m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        m_held = m_fd >= 0 && fcntl(m_fd, F_SETLEASE, F_WRLCK) == 0 &&
                 (m_signal || fcntl(m_fd, F_SETOWN, 0) == 0);
    }
    ~COpenGate() {
        Release();
        if (m_signal) {
            pthread_sigmask(SIG_SETMASK, &m_savedMask, nullptr);
        }
    }
    COpenGate(const COpenGate&) = delete;
    COpenGate& operator=(const COpenGate&) = delete;

    // Whether the lease was taken (the test cannot hold anything otherwise).
    bool IsHeld() const { return m_held; }
    // True once an open waits; does not block.
    bool Entered() const { return m_fd >= 0 && fcntl(m_fd, F_GETLEASE) != F_WRLCK; }
    // Blocks until an open waits, a minute at most.
    bool WaitForOpen() {
        sigset_t io = IoSignal();
        const timespec minute{60, 0};
        return m_signal && sigtimedwait(&io, nullptr, &minute) == SIGIO;
    }
    void Release() {
        if (m_fd >= 0) {
            fcntl(m_fd, F_SETLEASE, F_UNLCK);
            close(m_fd);
            m_fd = -1;
        }
    }

private:
    static sigset_t IoSignal() {
        sigset_t io;
        sigemptyset(&io);
        sigaddset(&io, SIGIO);
        return io;
    }

    bool m_signal;
    bool m_held = false;
    int m_fd = -1;
    sigset_t m_savedMask{};
};

}  // namespace testing_support
