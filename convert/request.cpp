#include "convert/request.h"

#include <system_error>
#include <utility>

#include "convert/exception_reason.h"
#include "convert/folder_scan.h"
#include "convert/worker.h"
#include "platform/block_pool.h"
#include "platform/thread.h"

COLORREF g_fillColor = RGB(255, 255, 255);
std::unique_ptr<CWorkerThread> g_workerThread;

namespace {

// The allocator keeps freed buffers for the run's next file; they go back
// when the run ends, however it ends: a dialog may sit idle for long after.
class CKeptMemoryScope {
public:
    CKeptMemoryScope() { KeepFreedMemoryForRun(); }
    ~CKeptMemoryScope() { ReleaseKeptBlocks(); }
    CKeptMemoryScope(const CKeptMemoryScope&) = delete;
    CKeptMemoryScope& operator=(const CKeptMemoryScope&) = delete;
};

}  // namespace

uint32_t ConvertThreadProc(ConvertParams* params) {
    const std::unique_ptr<ConvertParams> request(params);
    try {
        const std::string sourceFolder(request->sourceFolder);
        const std::string resultFolder(request->resultFolder);
        RunContext context = GlobalRunContext();
        return RunConversion(context, sourceFolder, resultFolder, request->settings).error.empty()
                   ? 0
                   : 1;
    } catch (...) {
        return 1;  // nothing may leave the thread; the folder texts could not be copied
    }
}

namespace {

// Queues the jobs with `queue` (the scan, or named files), then runs them.
template <typename Queue>
ConversionResult RunQueued(RunContext& context, const std::string& resultFolder, Queue queue) {
    const CKeptMemoryScope kept;
    try {
        context.jobQueue.RemoveAll();
        context.sourceTree = SourceTree{};
        context.sourceTree.resultRoot = resultFolder;
        queue();
        return ProcessQueue(context);
    } catch (...) {
        // The scan broke, or the reports that close the queue did; the
        // queue's own jobs end in ProcessQueue.
        ConversionResult result;
        result.error = CaughtExceptionReason();
        result.stopped = context.IsStopRequested();
        context.jobQueue.RemoveAll();
        context.failedJobs.RemoveAll();
        return result;
    }
}

}  // namespace

ConversionResult RunConversion(RunContext& context, const std::string& sourceFolder,
                               const std::string& resultFolder, const ConvertSettings& settings) {
    return RunQueued(context, resultFolder,
                     [&] { ScanFolder(context, sourceFolder, resultFolder, settings); });
}

ConversionResult RunConversion(const std::string& sourceFolder, const std::string& resultFolder,
                               const ConvertSettings& settings) {
    RunContext context = GlobalRunContext();
    return RunConversion(context, sourceFolder, resultFolder, settings);
}

ConversionResult RunListConversion(const std::vector<ListedFile>& files,
                                   const std::string& resultFolder,
                                   const ConvertSettings& settings) {
    RunContext context = GlobalRunContext();
    return RunQueued(context, resultFolder, [&] { QueueListedFiles(context, files, settings); });
}

bool StartConversion(ConvertParams* params, std::function<void()> ended) {
    if (params->sourceFolder[0] == '\0' || params->resultFolder[0] == '\0') {
        return false;
    }
    // The old run clears nothing of ours while it walks the queues: a new one
    // waits until it has returned.
    if (IsConversionRunning()) {
        return false;
    }
    g_workerThread.reset();
    g_stopRequested.store(false, std::memory_order_relaxed);
    try {
        g_workerThread = std::make_unique<CWorkerThread>([params] { ConvertThreadProc(params); },
                                                         std::move(ended));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool IsConversionRunning() {
    return g_workerThread != nullptr && g_workerThread->IsRunning();
}

void WaitForConversion() {
    if (g_workerThread != nullptr) {
        g_workerThread->Wait();
    }
}
