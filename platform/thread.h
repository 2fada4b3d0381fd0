// The worker thread of a run: runs one function and can be waited for; and
// how many cores the process may keep busy.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>

// The cores of the affinity mask, fewer when the CPU quota of the process's
// cgroup (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us, of its group and every
// group above) allows less; at least 1.
int32_t UsableCores();
// The whole cores a cpu.max text ("QUOTA PERIOD" in microseconds) allows,
// rounded up; 0 for "max" (no quota) or a text that does not parse.
int32_t CoresOfCpuMax(std::string_view text);

class CWorkerThread {
public:
    // Starts the body at once; throws std::system_error when no thread can start.
    // `ended`, when given, runs on the thread after the body, once IsRunning()
    // is false: the owner's signal that the thread is done, without polling.
    explicit CWorkerThread(std::function<void()> body, std::function<void()> ended = {});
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
