/*
 * Turns the events of a conversion run into terminal output and a closing report. The Show and
 * Report calls store counters, paths and messages in members; the counter calls also redraw a
 * single progress line on stderr. That line is rewritten in place, so code that prints something
 * else erases it first, and it comes back with the next counter update. PrintReport reads the
 * gathered state at the end, so it has to come after the run's last event.
 */
#include "cli/console_host.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cli/console_output.h"

namespace {

constexpr size_t kDefaultWidth = 80;

// Asked again at each redraw, so a resized window is followed. When stderr is no terminal, or
// reports zero columns, the default width applies.
size_t TerminalWidth() {
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col
                                                                           : kDefaultWidth;
}

// The file's name cut in the middle to at most `room` bytes; empty when
// too little room is left to tell names apart.
std::string Elided(const std::string& path, size_t room) {
    constexpr size_t kSmallest = 8;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    // Escaping comes before measuring because it can lengthen the name.
    std::string name = EscapeLineBreaks(path.substr(path.rfind('/') + 1));
    if (name.size() <= room) {
        return name;
    }
    if (room < kSmallest) {
        return "";
    }
    // The three dots come out of the room and the tail takes the odd byte: room 10 gives 3 bytes
    // of head, the dots and 4 bytes of tail.
    const size_t head = (room - 3) / 2;
    return name.substr(0, head) + "..." + name.substr(name.size() - (room - 3 - head));
}

}  // namespace

void CConsoleHost::ShowTotal(int32_t n) {
    // The scan reports the total as it grows; the jobs start after its last report.
    m_start = std::chrono::steady_clock::now();
    m_total = n;
    UpdateLine();
}

void CConsoleHost::ShowTransferred(int32_t n) {
    m_transferred = n;
    UpdateLine();
}

void CConsoleHost::ShowSucceeded(int32_t n) {
    m_succeeded = n;
    UpdateLine();
}

void CConsoleHost::ShowFailed(int32_t n) {
    m_failed = n;
    UpdateLine();
}

void CConsoleHost::AddErrorImage(const std::string& text, const std::string&) {
    // Kept sorted byte-wise, as the dialog's list is.
    m_errorImages.insert(std::upper_bound(m_errorImages.begin(), m_errorImages.end(), text), text);
}

void CConsoleHost::ReportFailure(const std::string& sourceFile, const std::string& reason) {
    // Only stored here; the name shows at the next UpdateLine.
    m_current = sourceFile;
    if (m_display.keepJobs) {
        m_jobs.Add(sourceFile, "", "failed", reason);
    }
    ClearLine();
    const std::string line = FailureLine(sourceFile, reason) + "\n";
    Print(stderr, "imgconv: " + line);
    if (m_display.verbose) {
        Print(stdout, line);
    }
}

void CConsoleHost::ReportPassedOver(const std::string& path) {
    if (m_display.verbose) {
        // Only the names depend on verbose; the report takes its counts from the run's result.
        m_passedOver.push_back(path);
    }
}

void CConsoleHost::ReportUnreadFolder(const std::string& path, const std::string& reason) {
    ClearLine();
    ++m_unreadFolders;
    Print(stderr, "imgconv: " + UnreadFolderLine(path, reason) + "\n");
}

void CConsoleHost::ReportSuccess(const std::string& sourceFile, const std::string& result) {
    m_current = sourceFile;
    if (m_display.keepJobs) {
        m_jobs.Add(sourceFile, result, "ok", "");
    }
    if (m_display.verbose || m_display.dryRun) {
        ClearLine();
        Print(stdout, sourceFile + " -> " + result + "\n");
    }
}

void CConsoleHost::ReportSkipped(const std::string& sourceFile, const std::string& result) {
    m_current = sourceFile;
    if (m_display.keepJobs) {
        m_jobs.Add(sourceFile, result, "skipped", "");
    }
    if (m_display.verbose) {
        ClearLine();
        Print(stdout, sourceFile + " -> " + result + ": exists, skipped\n");
    }
}

void CConsoleHost::ReportWarning(const std::string& sourceFile, const std::string& text) {
    ClearLine();
    Print(stderr, "imgconv: " + WarningLine(sourceFile, text) + "\n");
}

void CConsoleHost::ShowMessage(const std::string& text, const std::string&, MessageIcon) {
    ClearLine();
    // A later message replaces this one; PrintReport prints the last, except in a dry run, which
    // returns before it.
    m_message = text;
}

void CConsoleHost::ClearLine() {
    if (m_lineShown) {
        // Back to the first column, then erase to the end of the line. The m_lineShown test keeps
        // these codes out of stderr when no progress line is up.
        Print(stderr, "\r\033[K");
        m_lineShown = false;
    }
}

void CConsoleHost::UpdateLine() {
    if (!m_display.progress) {
        return;
    }
    char counts[160];
    std::snprintf(counts, sizeof counts, "%d/%d done, %d succeeded, %d failed", m_transferred,
                  m_total, m_succeeded, m_failed);
    std::string line = counts;
    if (m_total > 0) {
        // Widened before multiplying, since 30,000,000 * 100 no longer fits in 32 bits. The
        // division rounds down: 2 of 3 shows 66%.
        line += ", " + std::to_string(int64_t{m_transferred} * 100 / m_total) + "%";
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const std::string pace = PaceText(m_transferred, m_total, seconds);
    if (!pace.empty()) {
        line += ", " + pace;
    }
    const size_t width = TerminalWidth();
    // One column stays free: a full line makes some terminals wrap.
    if (!m_current.empty() && line.size() + 3 < width) {
        // The 3 is ": " plus the free column: at width 80 a 50-byte line leaves 27 for the name,
        // 79 in all. The test above also keeps this unsigned subtraction from wrapping.
        const std::string name = Elided(m_current, width - line.size() - 3);
        if (!name.empty()) {
            line += ": " + name;
        }
    }
    // The erase code after the text removes what is left of a longer previous line.
    Print(stderr, "\r" + line + "\033[K");
    m_lineShown = true;
}

void CConsoleHost::PrintReport(const ConversionResult& result) const {
    if (m_display.dryRun) {
        // Nothing is read in a dry run, so it cannot see which files fail.
        if (m_display.numbered) {
            Print(stdout,
                  "Numbers as planned; in the real run a file that fails gives its number "
                  "to the next file.\n");
        }
        return;
    }
    const auto line = [](const std::string& text) { Print(stdout, text + "\n", false); };
    line("Total: " + std::to_string(m_total));
    line("Transfered: " + std::to_string(m_transferred));
    line("Transfered successfully: " + std::to_string(m_succeeded));
    line("Transfered with error: " + std::to_string(m_failed));
    if (m_display.skippedLine) {
        line("Skipped: " + std::to_string(result.skipped));
    }
    line("Error images:");
    for (const std::string& path : m_errorImages) {
        line(EscapeLineBreaks(path));
    }
    line(m_message);
    // Files that --all-formats would read are worth a line even when quiet
    // about the rest.
    if (m_display.verbose || !result.allFormatsIgnored.empty()) {
        line(PassedOverLine(result.ignored, result.allFormatsIgnored, "--all-formats"));
        if (m_display.verbose) {
            for (const std::string& path : m_passedOver) {
                line("  " + EscapeLineBreaks(path));
            }
        }
    }
    if (m_links != FolderLinkCounts{}) {
        line(FolderLinksLine(m_links, "--follow-links"));
    }
    if (m_unreadFolders > 0) {
        line(UnreadFoldersLine(m_unreadFolders));
    }
    Print(stdout, "");  // flushes the lines
}
