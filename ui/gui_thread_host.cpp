/*
 * Passes progress calls to a target on another thread by two routes. SetPending stores a value
 * under m_lock and posts one event for the whole batch, while RunOnContextThread blocks the caller
 * until the target has handled the call. Both routes end in ShowCounters, which takes the pending
 * values out and hands them to the target, so a blocking call leaves nothing older behind it.
 */
#include "ui/gui_thread_host.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

CGuiThreadHost::CGuiThreadHost(QObject* context, IProgressHost& target)
    : m_context(context), m_target(target) {}

template <typename Call>
void CGuiThreadHost::RunOnContextThread(Call call) {
    // Capturing by reference works because the caller's frame, and the strings its lambda refers
    // to, stay alive until the blocking call returns.
    auto afterCounters = [this, &call] {
        ShowCounters();
        call();
    };
    // A blocking queued call to the current thread would deadlock, so here the call runs directly.
    if (m_context->thread() == QThread::currentThread()) {
        afterCounters();
        return;
    }
    // Blocks this (worker) thread until the context's thread has run the call.
    QMetaObject::invokeMethod(m_context, afterCounters, Qt::BlockingQueuedConnection);
}

template <typename Store>
void CGuiThreadHost::SetPending(Store store) {
    bool post = false;
    {
        // The lock ends with this block, since ShowCounters below takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> lock(m_lock);
        store();
        // Only the first value of a batch posts an event: of 100 values stored before ShowCounters
        // runs, the other 99 merely overwrite or join what is pending.
        post = !m_batchPosted;
        m_batchPosted = true;
    }
    if (m_context->thread() == QThread::currentThread()) {
        ShowCounters();
    } else if (post) {
        QMetaObject::invokeMethod(
            m_context, [this] { ShowCountersSoon(); }, Qt::QueuedConnection);
    }
}

void CGuiThreadHost::SetCounter(Counter counter, int32_t n) {
    SetPending([this, counter, n] { m_pending[counter] = n; });
}

void CGuiThreadHost::ShowCountersSoon() {
    // An invalid timer means that nothing has been shown yet, so the first batch is due at once.
    // After 15 ms the timer below is set for the remaining 25; m_batchPosted stays true meanwhile,
    // so no second event is queued.
    const qint64 waited = m_sinceShown.isValid() ? m_sinceShown.elapsed() : kCounterInterval;
    if (waited >= kCounterInterval) {
        ShowCounters();
        return;
    }
    QTimer::singleShot(int(kCounterInterval - waited), m_context, [this] { ShowCounters(); });
}

void CGuiThreadHost::ShowCounters() {
    std::array<std::optional<int32_t>, kCounterCount> values;
    std::optional<JobReport> job;
    {
        // Swapping empties the pending values, so each is shown once. The target is called after
        // the lock is released, so a slow target does not hold up a worker that is storing new
        // values.
        std::lock_guard<std::mutex> lock(m_lock);
        values.swap(m_pending);
        job.swap(m_pendingJob);
        m_batchPosted = false;
    }
    if (job.has_value()) {
        if (job->skipped) {
            m_target.ReportSkipped(job->sourceFile, job->result);
        } else {
            m_target.ReportSuccess(job->sourceFile, job->result);
        }
    }
    // A switch rather than a table of member pointers: the sanitizer build's
    // optimiser takes the table for uninitialised.
    for (size_t counter = 0; counter < values.size(); ++counter) {
        if (!values[counter].has_value()) {
            continue;
        }
        const int32_t value = values[counter].value();
        switch (counter) {
            case kTotal:
                m_target.ShowTotal(value);
                break;
            case kTransferred:
                m_target.ShowTransferred(value);
                break;
            case kSucceeded:
                m_target.ShowSucceeded(value);
                break;
            case kFailed:
                m_target.ShowFailed(value);
                break;
            default:
                m_target.ShowSkipped(value);
                break;
        }
    }
    // Started after the target's calls, so the interval counts from the end of the showing,
    // however long that took.
    m_sinceShown.start();
}

void CGuiThreadHost::ShowTotal(int32_t n) {
    SetCounter(kTotal, n);
}

void CGuiThreadHost::ShowTransferred(int32_t n) {
    SetCounter(kTransferred, n);
}

void CGuiThreadHost::ShowSucceeded(int32_t n) {
    SetCounter(kSucceeded, n);
}

void CGuiThreadHost::ShowFailed(int32_t n) {
    SetCounter(kFailed, n);
}

void CGuiThreadHost::ShowSkipped(int32_t n) {
    SetCounter(kSkipped, n);
}

void CGuiThreadHost::AddErrorImage(const std::string& text, const std::string& reason) {
    RunOnContextThread([this, &text, &reason] { m_target.AddErrorImage(text, reason); });
}

void CGuiThreadHost::EnableConvert() {
    RunOnContextThread([this] { m_target.EnableConvert(); });
}

void CGuiThreadHost::ShowMessage(const std::string& text, const std::string& caption,
                                 MessageIcon icon) {
    RunOnContextThread(
        [this, &text, &caption, icon] { m_target.ShowMessage(text, caption, icon); });
}

void CGuiThreadHost::ReportReadWithAllFormats(const std::string& sourceFile) {
    RunOnContextThread([this, &sourceFile] { m_target.ReportReadWithAllFormats(sourceFile); });
}

void CGuiThreadHost::ReportFailure(const std::string& sourceFile, const std::string& reason) {
    RunOnContextThread(
        [this, &sourceFile, &reason] { m_target.ReportFailure(sourceFile, reason); });
}

void CGuiThreadHost::ReportSuccess(const std::string& sourceFile, const std::string& result) {
    // The references suffice because the lambda runs before SetPending returns; JobReport copies
    // the strings, which the batch may need after the caller has dropped them.
    SetPending([this, &sourceFile, &result] {
        m_pendingJob = JobReport{false, sourceFile, result};
    });
}

void CGuiThreadHost::ReportSkipped(const std::string& sourceFile, const std::string& result) {
    SetPending([this, &sourceFile, &result] {
        m_pendingJob = JobReport{true, sourceFile, result};
    });
}

void CGuiThreadHost::ReportWarning(const std::string& sourceFile, const std::string& text) {
    RunOnContextThread([this, &sourceFile, &text] { m_target.ReportWarning(sourceFile, text); });
}

void CGuiThreadHost::ReportUnreadFolder(const std::string& path, const std::string& reason) {
    RunOnContextThread([this, &path, &reason] { m_target.ReportUnreadFolder(path, reason); });
}

void CGuiThreadHost::ReportFolderLinks(const FolderLinkCounts& links) {
    RunOnContextThread([this, &links] { m_target.ReportFolderLinks(links); });
}

void CGuiThreadHost::ReportPassedOverCounts(
    int32_t ignored, const std::vector<std::pair<std::string, int32_t>>& allFormatsIgnored) {
    RunOnContextThread([this, ignored, &allFormatsIgnored] {
        m_target.ReportPassedOverCounts(ignored, allFormatsIgnored);
    });
}

void CGuiThreadHost::BeginJobs() {
    RunOnContextThread([this] { m_target.BeginJobs(); });
}
