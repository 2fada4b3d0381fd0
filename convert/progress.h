// What the engine reports to its front end during a run. The dialog's run
// controller (through its GUI-thread host) and the command line implement
// it; a run finds the current host through its context (g_progressHost for
// the front ends), and with no host every report is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class MessageIcon { Question, Exclamation };

// What the scan did with the links it met (folder_scan.h): the links to
// folders it walked through, those it left because their folder lies in the
// source tree (walked by its own path), lies out of it, or was walked
// already, and the links that lead nowhere.
struct FolderLinkCounts {
    int32_t followed = 0;
    int32_t within = 0;
    int32_t outside = 0;
    int32_t walkedAlready = 0;
    int32_t nowhere = 0;
    bool operator==(const FolderLinkCounts&) const = default;
};

// Every report a front end must show is pure virtual, so that a new one
// cannot be dropped by a host that never heard of it; the few left optional
// say why.
class IProgressHost {
public:
    virtual ~IProgressHost() = default;

    virtual void ShowTotal(int32_t n) = 0;
    virtual void ShowTransferred(int32_t n) = 0;
    virtual void ShowSucceeded(int32_t n) = 0;
    virtual void ShowFailed(int32_t n) = 0;
    // Jobs left alone because their result exists (no-clobber), after "Transferred".
    virtual void ShowSkipped(int32_t n) = 0;
    // Adds a failed source path, with the reason it failed, to the sorted
    // error list.
    virtual void AddErrorImage(const std::string& text, const std::string& reason) = 0;
    // Just before ReportFailure when the source was refused for a layout
    // that all formats (ConvertExtras::allFormats) reads.
    virtual void ReportReadWithAllFormats(const std::string& sourceFile) = 0;
    // As each job fails, in plain words; before the counters show it.
    virtual void ReportFailure(const std::string& sourceFile, const std::string& reason) = 0;
    // As each job writes its result (in a dry run: would write it).
    virtual void ReportSuccess(const std::string& sourceFile, const std::string& result) = 0;
    // A job left alone because its result exists (no-clobber).
    virtual void ReportSkipped(const std::string& sourceFile, const std::string& result) = 0;
    // A library's warning about a source file, whether or not its job failed.
    virtual void ReportWarning(const std::string& sourceFile, const std::string& text) = 0;
    // A file the scan (or a file list) passes over for its extension. Optional:
    // only a verbose listing names them one by one; every front end shows
    // their count (ReportPassedOverCounts).
    virtual void ReportPassedOver(const std::string& /*path*/) {}
    // A sub-folder the scan met and could not list (no permission, a path
    // too long, ...), with the system's reason; its tree is skipped.
    virtual void ReportUnreadFolder(const std::string& path, const std::string& reason) = 0;
    // Once the jobs are done, before the error list: how many files were
    // passed over for their extension, and of those the ones all formats
    // reads, as ConversionResult::allFormatsIgnored counts them.
    virtual void ReportPassedOverCounts(
        int32_t ignored, const std::vector<std::pair<std::string, int32_t>>& allFormatsIgnored) = 0;
    // Once the scan has ended, when it met a link (any count not zero).
    virtual void ReportFolderLinks(const FolderLinkCounts& links) = 0;
    // Once the scan has queued every job, before the first job starts.
    // Optional: it shows nothing; it only starts a clock for the pace.
    virtual void BeginJobs() {}
    virtual void EnableConvert() = 0;
    // The closing message box, owned by the host's window; returns once dismissed.
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             MessageIcon icon) = 0;
};

// The host plays the part of the application's main window: set by the front
// end before a run, cleared (null) when its window goes away.
extern std::atomic<IProgressHost*> g_progressHost;
void SetProgressHost(IProgressHost* host);
IProgressHost* GetProgressHost();
