// The dialog's run: starts the engine's worker on a request, stops it
// (Break), gives it up on Close, and starts a run asked for while a stopped
// worker is still ending once that worker has ended. The worker's end comes
// as an event posted to this object's thread (StartConversion's `ended`):
// nothing polls and nothing sleeps. Its progress host (CGuiThreadHost),
// installed as the front end's one host for the controller's life, hands each
// report to this thread, where the controller turns it into what the view
// shows: the counters, the error list, and the log's lines in imgconv's words
// (progress_text), with the dialog's check boxes named where imgconv names its
// options; folders the scan could not list are named as they come and counted
// after the jobs, as imgconv counts them. The view (the dialog) only shows and
// asks; it keeps no run state.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "convert/progress.h"
#include "convert/request.h"
#include "ui/gui_thread_host.h"

class QEventLoop;

enum class RunCounter { Total, Transferred, Succeeded, Failed, Skipped };

// What a run shows; every call comes on the controller's thread.
class IRunView {
public:
    virtual ~IRunView() = default;

    // A run has started: the error list and the log are emptied, the bar busy
    // until the scan has counted the files. The counters come as 0 next.
    virtual void ShowRunStarted() = 0;
    // The worker could not be started.
    virtual void ShowStartRefused() = 0;
    virtual void ShowCounter(RunCounter counter, int32_t n) = 0;
    // The scan has queued every job: the pace counts from here.
    virtual void ShowJobsBegun() = 0;
    // The job done last, for the status line.
    virtual void ShowJobDone(const std::string& sourceFile) = 0;
    // A failed source path and its reason, for the sorted error list.
    virtual void AddErrorImage(const std::string& path, const std::string& reason) = 0;
    // One line of the run's log.
    virtual void AddLogLine(const std::string& line) = 0;
    // The closing box; returns once dismissed.
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             MessageIcon icon) = 0;
    // The run's reports are over: the bar and the status line go, and Convert
    // comes back unless `nextWaits` (a run asked for meanwhile starts next).
    virtual void ShowRunEnded(bool nextWaits) = 0;
};

class CRunController : public QObject, private IProgressHost {
    Q_OBJECT
public:
    // `view` must outlive the controller.
    explicit CRunController(IRunView& view);
    // A run still going is stopped and its worker waited for, this thread's
    // events handled meanwhile (the worker may wait in a report).
    ~CRunController() override;

    CRunController(const CRunController&) = delete;
    CRunController& operator=(const CRunController&) = delete;

    // Starts a run on the request; while a stopped worker is still ending,
    // once it has ended (the request waits, replacing any waiting before it).
    void Start(std::unique_ptr<ConvertParams> request);
    // Stops the run after its current job, and forgets a run waiting to start.
    void Break();
    // Close during a run: stops it as Break does, drops its remaining reports
    // (no closing box) and removes the result being written, without waiting.
    void Abandon();

private:
    void StartNow(std::unique_ptr<ConvertParams> request);
    // On this thread, once the worker has returned.
    void OnWorkerEnded();

    // IProgressHost, called on this thread (through m_host from the worker).
    void ShowTotal(int32_t n) override;
    void ShowTransferred(int32_t n) override;
    void ShowSucceeded(int32_t n) override;
    void ShowFailed(int32_t n) override;
    void ShowSkipped(int32_t n) override;
    void AddErrorImage(const std::string& text, const std::string& reason) override;
    void ReportReadWithAllFormats(const std::string& sourceFile) override;
    void ReportFailure(const std::string& sourceFile, const std::string& reason) override;
    void ReportSuccess(const std::string& sourceFile, const std::string& result) override;
    void ReportSkipped(const std::string& sourceFile, const std::string& result) override;
    void ReportWarning(const std::string& sourceFile, const std::string& text) override;
    void ReportUnreadFolder(const std::string& path, const std::string& reason) override;
    void ReportPassedOverCounts(
        int32_t ignored,
        const std::vector<std::pair<std::string, int32_t>>& allFormatsIgnored) override;
    void ReportFolderLinks(const FolderLinkCounts& links) override;
    void BeginJobs() override;
    void EnableConvert() override;
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;

    IRunView& m_view;
    CGuiThreadHost m_host;
    bool m_workerRunning = false;  // from a start until its end event is handled
    bool m_reportsOpen = false;    // from a start until the run's last report (EnableConvert)
    std::unique_ptr<ConvertParams> m_waiting;  // a run asked for while a worker ends
    QEventLoop* m_endLoop = nullptr;           // the destructor's wait, while it runs
    // The run's own record: failures only "Read all formats" reads, and the
    // folders the scan could not list.
    std::set<std::string> m_allFormatsReads;
    int32_t m_unreadFolders = 0;
};
