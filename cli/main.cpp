// imgconv: one conversion run from the command line, on the calling thread.
// The first Ctrl-C, SIGTERM or SIGHUP asks the run to stop (the current job
// completes, the report is printed); a second one removes the result being
// written and ends the process at once. Either way the exit status is 128 +
// the first signal's number.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/console_host.h"
#include "cli/shard_report.h"
#include "convert/request.h"
#include "platform/result_file.h"
#include "version.h"

namespace {

constexpr int kExitUsage = 2;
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

// The summary of a sharded run from its copies' reports, as one run prints it.
int MergeReports(const std::string& resultFolder) {
    std::vector<ShardReport> reports;
    std::string error;
    if (!ReadShardReports(resultFolder, &reports, &error)) {
        std::fprintf(stderr, "imgconv: %s\n", error.c_str());
        return kExitUsage;
    }
    ConsoleDisplay display;
    ConversionResult result;
    int32_t transferred = 0;
    for (const ShardReport& report : reports) {
        display.skippedLine = display.skippedLine || report.skippedLine;
        result.stopped = result.stopped || report.stopped;
        result.total += report.total;
        for (const ShardRow& row : report.rows) {
            ++transferred;
            result.succeeded += row.status == "ok";
            result.skipped += row.status == "skipped";
            result.failed += row.status == "failed";
        }
    }
    CConsoleHost host(display);
    host.ShowTotal(result.total);
    host.ShowTransferred(transferred);
    host.ShowSucceeded(result.succeeded);
    host.ShowFailed(result.failed);
    for (const ShardReport& report : reports) {
        for (const ShardRow& row : report.rows) {
            if (row.status == "failed") {
                host.AddErrorImage(row.source, row.reason);
            }
        }
    }
    host.ShowMessage(result.stopped ? "Procedure stopped." : "Procedure completed.",
                     "Image convertor",
                     result.stopped ? MessageIcon::Exclamation : MessageIcon::Question);
    host.PrintReport(stdout, result);
    return result.failed > 0 ? 1 : 0;
}

}  // namespace

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

int main(int argc, char** argv) {
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, &line, &error)) {
        std::fprintf(stderr, "imgconv: %s\nTry 'imgconv --help' for more information.\n",
                     error.c_str());
        return kExitUsage;
    }
    if (line.help) {
        std::fputs(kUsageText, stdout);
        return 0;
    }
    if (line.version) {
        std::printf("imgconv (%s) %s\n%s", kProgramName, kProgramVersion, kLicenceText);
        return 0;
    }
    if (line.mergeReports) {
        return MergeReports(line.reportFolder);
    }

    ConsoleDisplay display;
    display.progress = !line.quiet && !line.run.dryRun && isatty(STDERR_FILENO);
    display.verbose = line.verbose;
    display.dryRun = line.run.dryRun;
    display.skippedLine = line.settings.extras.noClobber;
    CConsoleHost host(display);
    SetProgressHost(&host);
    g_stopRequested.store(false, std::memory_order_relaxed);
    // No pause in the scan: it keeps a window responsive, and there is none.
    line.run.pauseWhileScanning = false;
    SetRunOptions(line.run);
    SetDecodeLimit(line.maxPixels);
    InstallStopHandlers();
    const ConversionResult result =
        RunConversion(line.sourceFolder, line.resultFolder, line.settings);
    SetProgressHost(nullptr);

    host.PrintReport(stdout, result);
    std::fflush(stdout);
    if (line.run.shardCount > 0 && !line.run.dryRun) {
        const ShardReport report{line.run.shardIndex, line.run.shardCount, result.stopped,
                                 result.total,        display.skippedLine, host.GetJobs()};
        if (!WriteShardReport(line.resultFolder, report, &error)) {
            std::fprintf(stderr, "imgconv: %s\n", error.c_str());
            return 1;
        }
    }
    if (result.stopped && g_firstSignal.load() != 0) {
        return 128 + g_firstSignal.load();
    }
    return result.failed > 0 && !line.run.dryRun ? 1 : 0;
}
