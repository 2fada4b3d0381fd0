// The conversion request: the settings of one run, the block handed to the
// worker thread, and the worker's entry. One run at a time: a new run starts
// only after the previous worker has left RunConversion.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/run_context.h"
#include "convert/settings.h"

class CWorkerThread;

struct ConvertParams {
    // NUL-terminated; as long as a Linux path can be (4,095 bytes).
    char sourceFolder[4096];
    char resultFolder[4096];
    ConvertSettings settings;
};

extern COLORREF g_fillColor;
// The most recently started worker; null until the first run. Used by the
// front end's thread only.
extern std::unique_ptr<CWorkerThread> g_workerThread;

// The worker's entry: runs the request (allocated with new) and deletes it,
// on every path. 0 when the run ended as it should, 1 when something broke it
// (the result's error).
uint32_t ConvertThreadProc(ConvertParams* params);
// One run on the calling thread: the scan, then the queue, with the
// context's decode limit. Throws nothing: a run that breaks ends with the
// reason in the result's error.
ConversionResult RunConversion(RunContext& context, const std::string& sourceFolder,
                               const std::string& resultFolder, const ConvertSettings& settings);
// The same with the front ends' context (GlobalRunContext).
ConversionResult RunConversion(const std::string& sourceFolder, const std::string& resultFolder,
                               const ConvertSettings& settings);
// A run over the named files, in their order, instead of a folder scan: each
// one with a source extension is a job (a missing one fails as its job), the
// rest are passed over. Results below resultFolder.
ConversionResult RunListConversion(const std::vector<ListedFile>& files,
                                   const std::string& resultFolder,
                                   const ConvertSettings& settings);

// Starts a worker thread on ConvertThreadProc with the request, which it then
// owns. Refused (false, request not taken) while a previous worker is still
// inside RunConversion, when the thread cannot be started, and when either
// folder text is empty (the walk would start at the file system's root).
// `ended`, when given, is called on the worker thread once the run is over
// and IsConversionRunning() is false; it only posts word of the end to the
// front end's thread (g_workerThread is that thread's), and what it reaches
// must outlive it (WaitForConversion before it goes).
bool StartConversion(ConvertParams* params, std::function<void()> ended = {});
// True from StartConversion until the worker has returned.
bool IsConversionRunning();
// Blocks until the current worker, if any, has returned.
void WaitForConversion();
