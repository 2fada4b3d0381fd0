// imgconv: one conversion run from the command line, on the calling thread.
// The first Ctrl-C asks the run to stop (the current job completes); a second
// one ends the process at once.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/console_host.h"
#include "convert/request.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
    if (g_interrupted != 0) {
        _exit(kExitInterrupted);
    }
    g_interrupted = 1;
    // A lock-free atomic store is safe in a signal handler.
    g_stopRequested.store(true, std::memory_order_relaxed);
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

static_assert(std::atomic<bool>::is_always_lock_free);

int main(int argc, char** argv) {
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, &line, &error)) {
        std::fprintf(stderr, "imgconv: %s\n", error.c_str());
        return kExitUsage;
    }
    if (line.help) {
        std::fputs(kUsageText, stdout);
        return 0;
    }
    if (line.version) {
        std::printf("imgconv %s\n", IMGCONV_VERSION);
        return 0;
    }

    CConsoleHost host(!line.quiet && isatty(STDERR_FILENO));
    SetProgressHost(&host);
    g_stopRequested.store(false, std::memory_order_relaxed);
    InstallInterruptHandler();
    RunConversion(line.sourceFolder, line.resultFolder, line.settings);
    SetProgressHost(nullptr);

    host.PrintReport(stdout);
    if (host.WasStopped()) {
        return kExitInterrupted;
    }
    return host.GetFailed() > 0 ? 1 : 0;
}
