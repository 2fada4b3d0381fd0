/*
 * Works out how many threads are worth running and wraps one thread so that its owner can wait for
 * it. The core count starts from the affinity mask and is lowered by the smallest CPU quota found
 * on the way from the process's cgroup up to the root. Quota files that are absent or unreadable
 * count as no quota, so a system without cgroups falls back to the mask alone. The thread wrapper
 * shares one atomic flag between the worker and its owner.
 */
#include "platform/thread.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <utility>

namespace {

// The whole text must be a number: "max" and the "-1" of an unlimited v1 quota both fail here,
// which the callers turn into no quota.
bool ParseMicroseconds(std::string_view text, uint64_t* value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc{} && end == text.data() + text.size();
}

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The lowest quota of the group at `path` under `root` and of each group
// above it; readQuota gives the cores of one group's folder, 0 for none.
template <class ReadQuota>
int32_t LowestQuota(const std::string& root, std::string path, ReadQuota readQuota) {
    int32_t lowest = 0;
    for (;;) {
        const int32_t cores = readQuota(root + path);
        if (cores > 0) {
            lowest = lowest == 0 ? cores : std::min(lowest, cores);
        }
        if (path.empty() || path == "/") {
            return lowest;
        }
        // "/a/b" becomes "/a", then "", which reads the root itself and ends the loop.
        path.erase(path.rfind('/'));
    }
}

// The cores the cgroup quota allows, 0 for no quota.
int32_t QuotaCores() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    int32_t lowest = 0;
    while (std::getline(groups, line)) {
        // "ID:CONTROLLERS:PATH": "0::PATH" in cgroup v2, "N:cpu,cpuacct:PATH" in v1.
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        int32_t cores = 0;
        if (controllers.empty()) {
            cores = LowestQuota("/sys/fs/cgroup", path, [](const std::string& folder) {
                return CoresOfCpuMax(ReadFirstLine(folder + "/cpu.max"));
            });
        } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
            cores = LowestQuota("/sys/fs/cgroup/cpu", path, [](const std::string& folder) {
                return CoresOfCpuMax(ReadFirstLine(folder + "/cpu.cfs_quota_us") + " " +
                                     ReadFirstLine(folder + "/cpu.cfs_period_us"));
            });
        }
        if (cores > 0) {
            lowest = lowest == 0 ? cores : std::min(lowest, cores);
        }
    }
    return lowest;
}

}  // namespace

// "150000 100000" gives 1 + 1 = 2 cores; "max 100000" gives 0.
int32_t CoresOfCpuMax(std::string_view text) {
    const size_t space = text.find(' ');
    uint64_t quota = 0;
    uint64_t period = 0;
    if (space == std::string_view::npos || !ParseMicroseconds(text.substr(0, space), &quota) ||
        !ParseMicroseconds(text.substr(space + 1), &period) || quota == 0 || period == 0) {
        return 0;
    }
    // A quota of half a core still runs one thread.
    const uint64_t cores = quota / period + (quota % period != 0 ? 1 : 0);
    return int32_t(std::min<uint64_t>(cores, INT32_MAX));
}

int32_t UsableCores() {
    cpu_set_t set;
    int32_t cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = CPU_COUNT(&set);
    }
    if (cores <= 0) {
        // hardware_concurrency() may return 0 when it cannot tell, hence the floor of 1.
        cores = std::max(1, int32_t(std::thread::hardware_concurrency()));
    }
    const int32_t quota = QuotaCores();
    return quota > 0 ? std::min(cores, quota) : cores;
}

// m_running is declared before m_thread, so it is set before the body can start. `ended` still
// runs on this thread and must not call Wait(), which would join the thread to itself.
CWorkerThread::CWorkerThread(std::function<void()> body, std::function<void()> ended)
    : m_thread([this, body = std::move(body), ended = std::move(ended)] {
          body();
          // Pairs with the acquire in IsRunning(): an owner that reads false also sees everything
          // the body wrote.
          m_running.store(false, std::memory_order_release);
          if (ended) {
              ended();
          }
      }) {}

CWorkerThread::~CWorkerThread() {
    Wait();
}

void CWorkerThread::Wait() {
    // Lets Wait() be called again, as the destructor does after an explicit wait.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
