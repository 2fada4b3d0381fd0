#include "convert/progress.h"

#include <atomic>

// Set by the front end's thread, read by the worker before each report.
std::atomic<IProgressHost*> g_progressHost{nullptr};

void SetProgressHost(IProgressHost* host) {
    g_progressHost.store(host, std::memory_order_release);
}

IProgressHost* GetProgressHost() {
    return g_progressHost.load(std::memory_order_acquire);
}
