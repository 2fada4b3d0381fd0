// A progress host that the worker thread calls, carrying each call over to
// the thread of a given QObject (the run controller's) and running it there on
// the target host. The counters do not make the worker wait: each keeps its
// latest value, and the values reach the target in one batch at most every
// kCounterInterval, in the engine's order (total, transferred, succeeded,
// failed, skipped). A success or skip report rides with them the same way:
// the target sees the last one before each batch's counters. The passed-over
// paths, which only a verbose listing names, are not carried. The other calls wait until they have
// been handled, and each first shows the counters reported before it, so the list, the closing box
// and the end of a run find every counter exact. Calls made on the context's thread itself run at
// once. The GUI thread never waits for the worker, so a wait cannot deadlock while its event loop
// runs.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/progress.h"

class CGuiThreadHost : public IProgressHost {
public:
    // Often enough to look continuous, rarely enough to cost nothing.
    static constexpr int kCounterInterval = 40;  // ms

    // `target` is called only on `context`'s thread; both must outlive every call,
    // which the owner ensures by clearing the host and letting the worker end first.
    CGuiThreadHost(QObject* context, IProgressHost& target);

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
    void ReportFolderLinks(const FolderLinkCounts& links) override;
    void ReportPassedOverCounts(
        int32_t ignored,
        const std::vector<std::pair<std::string, int32_t>>& allFormatsIgnored) override;
    void BeginJobs() override;
    void EnableConvert() override;
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;

private:
    enum Counter { kTotal, kTransferred, kSucceeded, kFailed, kSkipped, kCounterCount };

    // The last job's success or skip, shown with the counters.
    struct JobReport {
        bool skipped;
        std::string sourceFile;
        std::string result;
    };

    void SetCounter(Counter counter, int32_t n);
    // Under the lock, stores a value not shown yet; then has the batch shown.
    template <typename Store>
    void SetPending(Store store);
    // On the context's thread: shows the counters now, or once the interval is up.
    void ShowCountersSoon();
    void ShowCounters();
    template <typename Call>
    void RunOnContextThread(Call call);

    QObject* m_context;
    IProgressHost& m_target;
    std::mutex m_lock;
    // Guarded by m_lock: values not shown yet, and whether a batch is on its way.
    std::array<std::optional<int32_t>, kCounterCount> m_pending;
    std::optional<JobReport> m_pendingJob;
    bool m_batchPosted = false;
    QElapsedTimer m_sinceShown;  // context thread only
};
