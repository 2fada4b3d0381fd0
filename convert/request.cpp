#include "convert/request.h"

#include <system_error>

#include "convert/folder_scan.h"
#include "convert/job_queue.h"
#include "convert/worker.h"
#include "platform/block_pool.h"
#include "platform/thread.h"

std::atomic<bool> g_stopRequested{false};
COLORREF g_fillColor = RGB(255, 255, 255);
ConvertQueue g_jobQueue;
ConvertQueue g_failedJobs;
SourceTree g_sourceTree;
std::unique_ptr<CWorkerThread> g_workerThread;

namespace {
// Written only between runs; a worker thread starts after the write.
RunOptions g_runOptions;
}  // namespace

void SetRunOptions(const RunOptions& options) {
    g_runOptions = options;
}

const RunOptions& GetRunOptions() {
    return g_runOptions;
}

uint32_t ConvertThreadProc(ConvertParams* params) {
    const std::string sourceFolder(params->sourceFolder);
    const std::string resultFolder(params->resultFolder);
    const ConvertSettings settings = params->settings;
    RunConversion(sourceFolder, resultFolder, settings);
    delete params;
    return 0;
}

ConversionResult RunConversion(const std::string& sourceFolder, const std::string& resultFolder,
                               const ConvertSettings& settings) {
    g_jobQueue.RemoveAll();
    g_sourceTree = SourceTree{};
    g_sourceTree.resultRoot = resultFolder;
    KeepFreedMemoryForRun();
    ScanFolder(sourceFolder, resultFolder, settings);
    const ConversionResult result = ProcessQueue();
    // A dialog may sit idle for long after a run.
    ReleaseKeptBlocks();
    return result;
}

ConversionResult RunListConversion(const std::vector<ListedFile>& files,
                                   const std::string& resultFolder,
                                   const ConvertSettings& settings) {
    g_jobQueue.RemoveAll();
    g_sourceTree = SourceTree{};
    g_sourceTree.resultRoot = resultFolder;
    KeepFreedMemoryForRun();
    QueueListedFiles(files, settings);
    const ConversionResult result = ProcessQueue();
    ReleaseKeptBlocks();
    return result;
}

bool StartConversion(ConvertParams* params) {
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
        g_workerThread = std::make_unique<CWorkerThread>([params] { ConvertThreadProc(params); });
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
