// The conversion request: the settings of one run, the block handed to the
// worker thread, and the worker's entry. One run at a time: a new run starts
// only after the previous worker has left RunConversion.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CWorkerThread;

using COLORREF = uint32_t;  // 0x00BBGGRR

constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue) {
    return COLORREF{red} | (COLORREF{green} << 8) | (COLORREF{blue} << 16);
}

struct ConvertOptions {
    bool convertType;
    char targetExt[5];  // "bmp", "jpg", "gif", "png" or all zero
    bool convertNames;
    bool fillFreeArea;
};

// What the command line adds to a run; the defaults give the dialog's results.
struct ConvertExtras {
    uint8_t jpegQuality = 75;    // 1 to 100, for JPEG results
    bool smoothFilter = false;   // high-quality resampling instead of the nearest pixel
    bool anyWidth = false;       // with resize: only the height is fitted
    bool anyHeight = false;      // with resize: only the width is fitted
    bool shrinkOnly = false;     // with resize: a smaller image keeps its size
    bool autoOrient = false;     // the EXIF or TIFF orientation is applied before fitting
    bool keepMetadata = false;   // ICC profile (JPEG, PNG) and EXIF (JPEG to JPEG) kept
    bool hasBackground = false;  // transparent pixels are composited onto `background`
    COLORREF background = 0;
    bool noClobber = false;    // an existing result is left alone; the job counts as skipped
    int32_t numberWidth = 0;   // numbered names zero-padded to this many digits
    bool progressive = false;  // JPEG results written as progressive scans
    bool keepDates = false;    // results take the source's modification time
    bool stripGps = false;     // kept EXIF loses its GPS positions
    bool strip = false;        // re-encoded results keep no metadata, whatever else is asked
    bool toSrgb = false;       // pixels converted from the source's ICC profile to sRGB
    std::string namePattern;   // result names from this pattern (name_pattern.h); empty: none
};

struct ConvertSettings {
    bool resize;
    int32_t width;
    int32_t height;
    ConvertOptions options;
    COLORREF fillColor;
    ConvertExtras extras;
};

struct ConvertParams {
    // NUL-terminated; as long as a Linux path can be (4,095 bytes).
    char sourceFolder[4096];
    char resultFolder[4096];
    ConvertSettings settings;
};

// How a run uses the machine; set by the front end between runs.
struct RunOptions {
    int32_t workers = 0;             // threads that load, fit and encode; 0: one per core
    bool pauseWhileScanning = true;  // 1 ms after each scanned entry, as the dialog wants
    bool dryRun = false;             // results are named and reported, nothing is read or written
    // One of shardCount copies of a run over the same tree: this copy takes
    // the jobs at queue positions p with p % shardCount == shardIndex, and a
    // numbered result is named p + 1 (no number is given back).
    int32_t shardIndex = 0;
    int32_t shardCount = 0;  // 0: not sharded
};
void SetRunOptions(const RunOptions& options);
const RunOptions& GetRunOptions();

extern std::atomic<bool> g_stopRequested;
extern COLORREF g_fillColor;
// The most recently started worker; null until the first run. Used by the
// front end's thread only.
extern std::unique_ptr<CWorkerThread> g_workerThread;

// How a run ended, as its counters last showed it.
struct ConversionResult {
    int32_t total = 0;
    int32_t succeeded = 0;
    int32_t failed = 0;
    int32_t skipped = 0;   // results that existed, with noClobber
    int32_t ignored = 0;   // files the scan passed over for their extension
    bool stopped = false;  // Break came before the last job
};

// A source file named to a run (not found by a scan) and its result folder.
struct ListedFile {
    std::string path;  // absolute
    std::string resultFolder;
};

// The worker's entry: runs the request (allocated with new) and deletes it.
uint32_t ConvertThreadProc(ConvertParams* params);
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
bool StartConversion(ConvertParams* params);
// True from StartConversion until the worker has returned.
bool IsConversionRunning();
// Blocks until the current worker, if any, has returned.
void WaitForConversion();
