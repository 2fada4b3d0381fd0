#include "cli/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "convert/run_context.h"
#include "platform/result_file.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Atomic, not just sig_atomic_t: the two signals may be handled on different
// threads (the workers do not block them).
std::atomic<int> g_firstSignal{0};

void OnStopSignal(int signal) {
    int first = 0;
    if (!g_firstSignal.compare_exchange_strong(first, signal)) {
        RemovePendingTemporaryFiles();
        _exit(128 + first);
    }
    // A lock-free atomic store is safe in a signal handler.
    g_stopRequested.store(true, std::memory_order_relaxed);
}

}  // namespace

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // One handler at a time, so that the first signal is recorded first.
    for (int signal : kStopSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (int signal : kStopSignals) {
        sigaction(signal, &action, nullptr);
    }
}

void StopAsSignal(int signal) {
    int first = 0;
    g_firstSignal.compare_exchange_strong(first, signal);
    g_stopRequested.store(true, std::memory_order_relaxed);
}

int FirstStopSignal() {
    return g_firstSignal.load();
}
