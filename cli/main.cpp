// imgconv: one conversion run from the command line, on the calling thread.
// Stop signals and lost output end it as stop_signals.h and
// console_output.h say.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/console_host.h"
#include "cli/console_output.h"
#include "cli/run_id.h"
#include "cli/shard_report.h"
#include "cli/source_arguments.h"
#include "cli/stop_signals.h"
#include "convert/request.h"
#include "version.h"

namespace {

constexpr int kExitUsage = 2;

// A copy of a sharded run: its report says "running" from before its first
// job (with the run's id, or "-" until the fingerprint is known once the
// scan has ended) and is replaced by the final one when the copy ends.
class CShardHost : public CConsoleHost {
public:
    CShardHost(const ConsoleDisplay& display, CommandLine& line, bool reported)
        : CConsoleHost(display), m_line(line), m_reported(reported) {}

    bool MarkRunning(std::string* error) const {
        ShardReport report;
        report.runId = m_line.runId;
        report.index = m_line.run.shardIndex;
        report.count = m_line.run.shardCount;
        report.options = ResultOptionWords(m_line);
        return WriteShardReport(m_line.resultFolder, report, ShardLines(), error);
    }

    void BeginJobs() override {
        if (m_reported && m_line.runId.empty()) {
            m_line.runId = FingerprintRun(m_line);
            // No job may run while its report could still count for another run.
            if (!MarkRunning(&m_error)) {
                g_stopRequested.store(true, std::memory_order_relaxed);
            }
        }
    }

    const std::string& GetError() const { return m_error; }

private:
    CommandLine& m_line;
    bool m_reported;
    std::string m_error;
};

// The summary of a sharded run from its copies' reports, as one run prints it.
int MergeReports(const std::string& resultFolder, const std::string& runId) {
    RunReports reports;
    std::vector<std::string> problems;
    const bool whole = ReadRunReports(resultFolder, runId, &reports, &problems);
    for (const std::string& ignored : reports.ignored) {
        Print(stderr, "imgconv: ignored: " + ignored + "\n");
    }
    if (!whole) {
        if (!reports.runId.empty()) {
            Print(stderr, "imgconv: run '" + reports.runId + "' cannot be merged:\n");
        }
        for (const std::string& problem : problems) {
            Print(stderr, "imgconv: " + problem + "\n");
        }
        return kExitUsage;
    }
    ConsoleDisplay display;
    ConversionResult result;
    int32_t transferred = 0;
    int stopSignal = 0;
    for (const ShardReport& report : reports.shards) {
        display.skippedLine = display.skippedLine || report.skippedLine;
        if (report.status == ShardStatus::kStopped && stopSignal == 0) {
            stopSignal = report.stopSignal;
        }
        result.total += report.total;
        for (const ShardRow& row : report.rows) {
            ++transferred;
            result.succeeded += row.status == "ok";
            result.skipped += row.status == "skipped";
            result.failed += row.status == "failed";
        }
    }
    result.stopped = stopSignal != 0;
    CConsoleHost host(display);
    host.ShowTotal(result.total);
    host.ShowTransferred(transferred);
    host.ShowSucceeded(result.succeeded);
    host.ShowFailed(result.failed);
    for (const ShardReport& report : reports.shards) {
        for (const ShardRow& row : report.rows) {
            if (row.status == "failed") {
                host.AddErrorImage(row.source, row.reason);
            }
        }
    }
    host.ShowMessage(result.stopped ? "Procedure stopped." : "Procedure completed.",
                     "Image convertor",
                     result.stopped ? MessageIcon::Exclamation : MessageIcon::Question);
    host.PrintReport(result);
    if (result.stopped) {
        return 128 + stopSignal;
    }
    return result.failed > 0 ? 1 : 0;
}

// The run as asked; its exit status before the output's.
int Run(int argc, char** argv) {
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, &line, &error)) {
        Print(stderr, "imgconv: " + error + "\nTry 'imgconv --help' for more information.\n");
        return kExitUsage;
    }
    if (line.help) {
        Print(stdout, HelpText());
        return 0;
    }
    if (line.version) {
        Print(stdout, std::string("imgconv (") + kProgramName + ") " + kProgramVersion + "\n" +
                          kLicenceText);
        return 0;
    }
    if (line.mergeReports) {
        return MergeReports(line.reportFolder, line.runId);
    }

    std::vector<ListedFile> files;
    const bool listed = !line.sourceFiles.empty() || !line.filesFrom.empty();
    if (listed && !ListSourceFiles(line, &files, &error)) {
        Print(stderr, "imgconv: " + error + "\n");
        return kExitUsage;
    }

    ConsoleDisplay display;
    display.progress = !line.quiet && !line.run.dryRun && isatty(STDERR_FILENO);
    display.verbose = line.verbose;
    display.dryRun = line.run.dryRun;
    display.numbered = line.settings.options.convertNames && line.run.shardCount == 0;
    display.skippedLine = line.settings.extras.noClobber;
    const bool reported = line.run.shardCount > 0 && !line.run.dryRun;
    display.keepJobs = reported;
    CShardHost host(display, line, reported);
    if (reported && !host.MarkRunning(&error)) {
        Print(stderr, "imgconv: " + error + "\n");
        return 1;
    }
    SetProgressHost(&host);
    g_stopRequested.store(false, std::memory_order_relaxed);
    // No pause in the scan: it keeps a window responsive, and there is none.
    line.run.pauseWhileScanning = false;
    SetRunOptions(line.run);
    InstallStopHandlers();
    const ConversionResult result =
        listed ? RunListConversion(files, line.resultFolder, line.settings)
               : RunConversion(line.sourceFolder, line.resultFolder, line.settings);
    SetProgressHost(nullptr);
    if (!host.GetError().empty()) {
        Print(stderr, "imgconv: " + host.GetError() + "\n");
        return 1;
    }

    host.PrintReport(result);
    if (!result.error.empty()) {
        // A shard's report stays "running": the merge will not count it as done.
        Print(stderr, "imgconv: the run ended early: " + result.error + "\n");
        return 1;
    }
    const int signal = FirstStopSignal();
    if (reported) {
        ShardReport report{line.runId,
                           line.run.shardIndex,
                           line.run.shardCount,
                           result.stopped ? ShardStatus::kStopped : ShardStatus::kCompleted,
                           result.stopped ? signal : 0,
                           result.total,
                           display.skippedLine,
                           ResultOptionWords(line),
                           {}};
        if (!WriteShardReport(line.resultFolder, report, host.GetJobs(), &error)) {
            Print(stderr, "imgconv: " + error + "\n");
            return 1;
        }
    }
    if (result.stopped && signal != 0) {
        return 128 + signal;
    }
    return result.failed > 0 && !line.run.dryRun ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreClosedPipes();
    return StatusAfterOutput(Run(argc, argv));
}
