/*
 * Gives the run-wide globals their storage and bundles them into a context: queues, tree and flags
 * by reference, options by copy.
 */
#include "convert/run_context.h"

std::atomic<bool> g_stopRequested{false};
ConvertQueue g_jobQueue;
ConvertQueue g_failedJobs;
SourceTree g_sourceTree;

namespace {
RunOptions g_runOptions;
}  // namespace

void SetRunOptions(const RunOptions& options) {
    g_runOptions = options;
}

RunContext GlobalRunContext() {
    return RunContext{g_stopRequested, g_runOptions, g_jobQueue,
                      g_failedJobs,    g_sourceTree, g_progressHost};
}
