#include "ui/run_controller.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QString>

#include "convert/progress_text.h"
#include "platform/result_file.h"
#include "ui/option_controls.h"

namespace {

// An option's check box caption, as the log names it.
std::string CheckName(std::string_view option) {
    for (const OptionControlRow& control : OptionControlRows()) {
        if (option == control.option) {
            return "\"" + ControlLabel(control).remove('&').toStdString() + "\"";
        }
    }
    return {};
}

std::string AllFormatsName() {
    return CheckName("all-formats");
}

}  // namespace

CRunController::CRunController(IRunView& view) : m_view(view), m_host(this, *this) {
    SetProgressHost(&m_host);
}

CRunController::~CRunController() {
    m_waiting.reset();
    if (GetProgressHost() == &m_host) {
        SetProgressHost(nullptr);
    }
    if (m_workerRunning) {
        g_stopRequested = true;
        QEventLoop loop;
        m_endLoop = &loop;
        loop.exec();
        m_endLoop = nullptr;
    }
    // The worker has posted its end: once it has returned, nothing of it
    // reaches this object any more, and the posted event goes with it.
    WaitForConversion();
}

void CRunController::Start(std::unique_ptr<ConvertParams> request) {
    if (m_workerRunning) {
        // A stopped worker is still finishing its job; the run starts at its end.
        m_waiting = std::move(request);
        return;
    }
    StartNow(std::move(request));
}

void CRunController::StartNow(std::unique_ptr<ConvertParams> request) {
    SetProgressHost(&m_host);
    m_allFormatsReads.clear();
    m_unreadFolders = 0;
    // StartConversion clears the stop flag once no worker runs.
    const bool started = request != nullptr && StartConversion(request.get(), [this] {
                             QMetaObject::invokeMethod(
                                 this, [this] { OnWorkerEnded(); }, Qt::QueuedConnection);
                         });
    if (!started) {
        m_view.ShowStartRefused();
        return;
    }
    static_cast<void>(request.release());  // the worker owns and frees it now
    m_workerRunning = true;
    m_reportsOpen = true;
    // No report is handled before this returns: they come through this
    // thread's events.
    m_view.ShowRunStarted();
    for (RunCounter counter : {RunCounter::Total, RunCounter::Transferred, RunCounter::Succeeded,
                               RunCounter::Failed, RunCounter::Skipped}) {
        m_view.ShowCounter(counter, 0);
    }
}

void CRunController::Break() {
    m_waiting.reset();
    g_stopRequested = true;
}

void CRunController::Abandon() {
    m_waiting.reset();
    if (!m_workerRunning) {
        return;
    }
    // The worker may be deep in a large image: the result it is writing is
    // given up rather than waited for.
    g_stopRequested = true;
    if (GetProgressHost() == &m_host) {
        SetProgressHost(nullptr);
    }
    RemovePendingTemporaryFiles();
}

void CRunController::OnWorkerEnded() {
    m_workerRunning = false;
    if (m_endLoop != nullptr) {
        m_endLoop->quit();
        return;
    }
    if (m_reportsOpen && GetProgressHost() == &m_host) {
        // A run that broke before its closing reports: the view ends it here.
        EnableConvert();
    }
    if (m_waiting) {
        StartNow(std::move(m_waiting));
    }
}

void CRunController::ShowTotal(int32_t n) {
    m_view.ShowCounter(RunCounter::Total, n);
}

void CRunController::ShowTransferred(int32_t n) {
    m_view.ShowCounter(RunCounter::Transferred, n);
}

void CRunController::ShowSucceeded(int32_t n) {
    m_view.ShowCounter(RunCounter::Succeeded, n);
}

void CRunController::ShowFailed(int32_t n) {
    m_view.ShowCounter(RunCounter::Failed, n);
}

void CRunController::ShowSkipped(int32_t n) {
    m_view.ShowCounter(RunCounter::Skipped, n);
}

void CRunController::AddErrorImage(const std::string& text, const std::string& reason) {
    m_view.AddErrorImage(text, reason);
}

void CRunController::ReportReadWithAllFormats(const std::string& sourceFile) {
    m_allFormatsReads.insert(sourceFile);
}

void CRunController::ReportFailure(const std::string& sourceFile, const std::string& reason) {
    std::string line = FailureLine(sourceFile, reason);
    if (m_allFormatsReads.erase(sourceFile) > 0) {
        line += " (not read without " + AllFormatsName() + ")";
    }
    m_view.AddLogLine(line);
    m_view.ShowJobDone(sourceFile);
}

void CRunController::ReportSuccess(const std::string& sourceFile, const std::string&) {
    m_view.ShowJobDone(sourceFile);
}

void CRunController::ReportSkipped(const std::string& sourceFile, const std::string&) {
    m_view.ShowJobDone(sourceFile);
}

void CRunController::ReportWarning(const std::string& sourceFile, const std::string& text) {
    m_view.AddLogLine(WarningLine(sourceFile, text));
}

void CRunController::ReportUnreadFolder(const std::string& path, const std::string& reason) {
    ++m_unreadFolders;
    m_view.AddLogLine(UnreadFolderLine(path, reason));
}

void CRunController::ReportPassedOverCounts(
    int32_t ignored, const std::vector<std::pair<std::string, int32_t>>& allFormatsIgnored) {
    if (ignored > 0) {
        m_view.AddLogLine(PassedOverLine(ignored, allFormatsIgnored, AllFormatsName()));
    }
    if (m_unreadFolders > 0) {
        m_view.AddLogLine(UnreadFoldersLine(m_unreadFolders));
    }
}

void CRunController::ReportFolderLinks(const FolderLinkCounts& links) {
    m_view.AddLogLine(FolderLinksLine(links, CheckName("follow-links")));
}

void CRunController::BeginJobs() {
    m_view.ShowJobsBegun();
}

void CRunController::EnableConvert() {
    m_reportsOpen = false;
    m_view.ShowRunEnded(m_waiting != nullptr);
}

void CRunController::ShowMessage(const std::string& text, const std::string& caption,
                                 MessageIcon icon) {
    m_view.ShowMessage(text, caption, icon);
}
