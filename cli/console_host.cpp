#include "cli/console_host.h"

#include <algorithm>

std::string EscapeLineBreaks(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

void CConsoleHost::ShowTotal(int32_t n) {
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
    m_jobs.push_back(ShardRow{sourceFile, "", "failed", reason});
    ClearLine();
    const std::string source = EscapeLineBreaks(sourceFile);
    const std::string why = EscapeLineBreaks(reason);
    std::fprintf(stderr, "imgconv: %s: %s\n", source.c_str(), why.c_str());
    if (m_display.verbose) {
        std::printf("%s: %s\n", source.c_str(), why.c_str());
        std::fflush(stdout);
    }
}

void CConsoleHost::ReportSuccess(const std::string& sourceFile, const std::string& result) {
    m_jobs.push_back(ShardRow{sourceFile, result, "ok", ""});
    if (m_display.verbose || m_display.dryRun) {
        ClearLine();
        std::printf("%s -> %s\n", sourceFile.c_str(), result.c_str());
        std::fflush(stdout);
    }
}

void CConsoleHost::ReportSkipped(const std::string& sourceFile, const std::string& result) {
    m_jobs.push_back(ShardRow{sourceFile, result, "skipped", ""});
    if (m_display.verbose) {
        ClearLine();
        std::printf("%s -> %s: exists, skipped\n", sourceFile.c_str(), result.c_str());
        std::fflush(stdout);
    }
}

void CConsoleHost::ReportWarning(const std::string& sourceFile, const std::string& text) {
    ClearLine();
    std::fprintf(stderr, "imgconv: %s: warning: %s\n", EscapeLineBreaks(sourceFile).c_str(),
                 EscapeLineBreaks(text).c_str());
}

void CConsoleHost::ShowMessage(const std::string& text, const std::string&, MessageIcon) {
    ClearLine();
    m_message = text;
}

void CConsoleHost::ClearLine() {
    if (m_lineShown) {
        std::fputs("\r\033[K", stderr);
        m_lineShown = false;
    }
}

void CConsoleHost::UpdateLine() {
    if (!m_display.progress) {
        return;
    }
    std::fprintf(stderr, "\r%d/%d done, %d succeeded, %d failed\033[K", m_transferred, m_total,
                 m_succeeded, m_failed);
    std::fflush(stderr);
    m_lineShown = true;
}

void CConsoleHost::PrintReport(FILE* out, const ConversionResult& result) const {
    if (m_display.dryRun) {
        // Nothing is read in a dry run, so it cannot see which files fail.
        if (m_display.numbered) {
            std::fputs(
                "Numbers as planned; in the real run a file that fails gives its number "
                "to the next file.\n",
                out);
        }
        return;
    }
    std::fprintf(out, "Total: %d\n", m_total);
    std::fprintf(out, "Transfered: %d\n", m_transferred);
    std::fprintf(out, "Transfered successfully: %d\n", m_succeeded);
    std::fprintf(out, "Transfered with error: %d\n", m_failed);
    if (m_display.skippedLine) {
        std::fprintf(out, "Skipped: %d\n", result.skipped);
    }
    std::fputs("Error images:\n", out);
    for (const std::string& path : m_errorImages) {
        std::fprintf(out, "%s\n", EscapeLineBreaks(path).c_str());
    }
    std::fprintf(out, "%s\n", m_message.c_str());
    if (m_display.verbose) {
        std::fprintf(out, "Files passed over for their extension: %d\n", result.ignored);
    }
}
