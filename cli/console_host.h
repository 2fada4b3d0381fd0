// The command line's progress host: keeps the counters, the error list and the
// closing message for the final report, and, when asked, keeps one progress
// line up to date on stderr: the counters, percent, images per second, the
// time left, and the last file's name cut to the terminal's width. With
// `verbose` the report lists the files passed over by name. Failures and library warnings go to
// stderr as they come; with `verbose` each job's outcome also goes to stdout, and a dry run prints
// only the planned "SOURCE -> RESULT" lines. In the failure list and the "imgconv: SOURCE: ..."
// lines a newline, carriage return or backslash is written as \n, \r or \\, so that each entry is
// one line. All of it goes through console_output.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/shard_report.h"
#include "convert/progress.h"
#include "convert/progress_text.h"
#include "convert/request.h"

struct ConsoleDisplay {
    bool progress = false;  // the progress line on stderr
    bool verbose = false;
    bool dryRun = false;
    bool numbered = false;     // -n: a dry run closes with a note on the numbers
    bool skippedLine = false;  // "Skipped: N" in the report (no-clobber)
    bool keepJobs = false;     // every committed job kept for a shard's report
};

class CConsoleHost : public IProgressHost {
public:
    explicit CConsoleHost(const ConsoleDisplay& display) : m_display(display) {}

    void ShowTotal(int32_t n) override;
    void ShowTransferred(int32_t n) override;
    void ShowSucceeded(int32_t n) override;
    void ShowFailed(int32_t n) override;
    // The report's "Skipped" line takes the run result's count.
    void ShowSkipped(int32_t) override {}
    void AddErrorImage(const std::string& text, const std::string& reason) override;
    // The failure line that follows gives the reason alone, as imgconv's
    // failure lines always have; only the dialog's log adds the note.
    void ReportReadWithAllFormats(const std::string&) override {}
    // One line on stderr each: "imgconv: SOURCE: REASON", "imgconv: SOURCE: warning: TEXT".
    void ReportFailure(const std::string& sourceFile, const std::string& reason) override;
    void ReportWarning(const std::string& sourceFile, const std::string& text) override;
    void ReportSuccess(const std::string& sourceFile, const std::string& result) override;
    void ReportSkipped(const std::string& sourceFile, const std::string& result) override;
    // Kept for the report's list with `verbose`.
    void ReportPassedOver(const std::string& path) override;
    // "imgconv: FOLDER: warning: folder not read: REASON", and counted in
    // the report's last line, "Folders not read: N", when there is one
    // (progress_text's words, which the dialog's log shows too).
    void ReportUnreadFolder(const std::string& path, const std::string& reason) override;
    // The report prints the passed-over line from the run's result.
    void ReportPassedOverCounts(int32_t,
                                const std::vector<std::pair<std::string, int32_t>>&) override {}
    // Kept for the report: "Links to folders followed: N..." (FolderLinksLine).
    void ReportFolderLinks(const FolderLinkCounts& links) override { m_links = links; }
    void EnableConvert() override {}
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;

    // The report on stdout: counters, sorted error list, closing message. A
    // dry run, whose lines came as the jobs were named, adds only the note on
    // numbers.
    void PrintReport(const ConversionResult& result) const;
    // Every committed job, in order, for a shard's report; with keepJobs only.
    const ShardLines& GetJobs() const { return m_jobs; }

private:
    void UpdateLine();
    void ClearLine();

    ConsoleDisplay m_display;
    bool m_lineShown = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::string m_current;  // the source of the job reported last
    std::vector<std::string> m_passedOver;
    int32_t m_unreadFolders = 0;
    FolderLinkCounts m_links;
    int32_t m_total = 0;
    int32_t m_transferred = 0;
    int32_t m_succeeded = 0;
    int32_t m_failed = 0;
    std::vector<std::string> m_errorImages;
    std::string m_message;
    ShardLines m_jobs;
};
