// The worker thread of a run: runs one function and can be waited for.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class CWorkerThread {
public:
    // Starts the body at once; throws std::system_error when no thread can start.
    explicit CWorkerThread(std::function<void()> body);
    // Waits for the body to return.
    ~CWorkerThread();

    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // True until the body has returned.
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    void Wait();

private:
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};
