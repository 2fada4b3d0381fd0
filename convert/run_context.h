// What one run reads and writes besides its settings: the stop flag, the run
// options, the two queues, what the scan met, and the progress host. The
// engine receives it and reaches for nothing else; the globals below are the
// front ends' one instance, and a test may make its own.
#pragma once

#include <atomic>

#include "convert/job_queue.h"
#include "convert/progress.h"
#include "convert/settings.h"

struct RunContext {
    std::atomic<bool>& stopRequested;
    RunOptions options;
    ConvertQueue& jobQueue;
    ConvertQueue& failedJobs;
    SourceTree& sourceTree;
    // Read before each report: the dialog clears its host when its window goes.
    const std::atomic<IProgressHost*>& progressHost;

    bool IsStopRequested() const { return stopRequested.load(std::memory_order_relaxed); }
    IProgressHost* GetHost() const { return progressHost.load(std::memory_order_acquire); }
};

extern std::atomic<bool> g_stopRequested;
extern ConvertQueue g_jobQueue;
extern ConvertQueue g_failedJobs;
extern SourceTree g_sourceTree;

// A run context with state of its own, touching none of the globals: for a
// preview beside a running conversion, or a test.
struct OwnRunContext {
    std::atomic<bool> stop{false};
    ConvertQueue jobs;
    ConvertQueue failed;
    SourceTree tree;
    std::atomic<IProgressHost*> host{nullptr};
    RunContext context{stop, RunOptions{}, jobs, failed, tree, host};
};

// Written only between runs; a run copies them when it starts.
void SetRunOptions(const RunOptions& options);

// The globals and the current run options, as the front ends' runs use them.
RunContext GlobalRunContext();
