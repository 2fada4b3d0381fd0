// The command line's progress host: keeps the counters, the error list and the
// closing message for the final report, and, when asked, keeps one progress
// line up to date on stderr.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/progress.h"

class CConsoleHost : public IProgressHost {
public:
    explicit CConsoleHost(bool showProgress) : m_showProgress(showProgress) {}

    void ShowTotal(int32_t n) override;
    void ShowTransferred(int32_t n) override;
    void ShowSucceeded(int32_t n) override;
    void ShowFailed(int32_t n) override;
    void AddErrorImage(const std::string& text, const std::string& reason) override;
    // One line on stderr each: "imgconv: SOURCE: REASON", "imgconv: SOURCE: warning: TEXT".
    void ReportFailure(const std::string& sourceFile, const std::string& reason) override;
    void ReportWarning(const std::string& sourceFile, const std::string& text) override;
    void EnableConvert() override {}
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;

    // The report: counters, sorted error list, closing message.
    void PrintReport(FILE* out) const;

private:
    void UpdateLine();
    void ClearLine();

    bool m_showProgress;
    bool m_lineShown = false;
    int32_t m_total = 0;
    int32_t m_transferred = 0;
    int32_t m_succeeded = 0;
    int32_t m_failed = 0;
    std::vector<std::string> m_errorImages;
    std::string m_message;
};
