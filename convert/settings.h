// The settings of one run as the front ends fill them in: what each job does
// (ConvertSettings), how the run uses the machine (RunOptions), and how it
// ended (ConversionResult). Plain records, no behaviour.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/load_options.h"

using COLORREF = uint32_t;  // 0x00BBGGRR

constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue) {
    return COLORREF{red} | (COLORREF{green} << 8) | (COLORREF{blue} << 16);
}

struct ConvertOptions {
    bool convertType;
    char targetExt[5];  // a result type's extension (format_table.h) or all zero
    bool convertNames;
    bool fillFreeArea;
};

// What the command line adds to a run; the defaults give the dialog's results.
struct ConvertExtras {
    uint8_t quality = 75;        // 1 to 100, for results whose row takesQuality
    bool smoothFilter = false;   // high-quality resampling instead of the nearest pixel
    bool anyWidth = false;       // with resize: only the height is fitted
    bool anyHeight = false;      // with resize: only the width is fitted
    bool shrinkOnly = false;     // with resize: a smaller image keeps its size
    bool exactFit = false;       // with resize: the fitted side exact (fit_image.h)
    bool autoOrient = false;     // the EXIF or TIFF orientation is applied before fitting
    bool keepMetadata = false;   // ICC profile and EXIF kept where the result's format holds them
    bool hasBackground = false;  // transparent pixels are composited onto `background`
    COLORREF background = 0;
    bool noClobber = false;    // an existing result is left alone; the job counts as skipped
    int32_t numberWidth = 0;   // numbered names zero-padded to this many digits
    bool progressive = false;  // JPEG results written as progressive scans
    bool keepDates = false;    // results take the source's modification time
    bool stripGps = false;     // kept EXIF loses its GPS positions
    bool strip = false;        // re-encoded results keep no metadata, whatever else is asked
    bool toSrgb = false;       // pixels converted from the source's ICC profile to sRGB
    bool keepAlpha = false;    // a source's alpha kept in results whose row keepsAlpha
    std::string namePattern;   // result names from this pattern (name_pattern.h); empty: none
    // The scan also queues the files of the formats the table reads only
    // then, and a TIFF source that is resized without a new type is written
    // as TIFF. Older and
    // deeper files are read, and GIF results quantised.
    bool allFormats = false;
    bool lossless = false;  // results whose row has a lossless mode keep every pixel exactly
    // The scan also walks links to folders out of the source tree (each
    // folder still once, folder_scan.h).
    bool followLinks = false;
    // Re-encoded results are sharpened after the fit by this unsharp-mask
    // amount in percent (image/sharpen.h); 0: not sharpened.
    int32_t sharpen = 0;
};

struct ConvertSettings {
    bool resize;
    int32_t width;
    int32_t height;
    ConvertOptions options;
    COLORREF fillColor;
    ConvertExtras extras;
};

// How a run uses the machine; set by the front end between runs.
struct RunOptions {
    int32_t workers = 0;             // threads that load, fit and encode; 0: one per core
    bool pauseWhileScanning = true;  // 1 ms after each scanned entry, as the dialog wants
    bool dryRun = false;             // results are named and reported, nothing is written
    // One of shardCount copies of a run over the same tree: this copy takes
    // the jobs at queue positions p with p % shardCount == shardIndex, and a
    // numbered result is named p + 1 (no number is given back).
    int32_t shardIndex = 0;
    int32_t shardCount = 0;  // 0: not sharded
    // Every decode's limits (LoadOptions): the largest picture in pixels and
    // the most bytes one decode holds; 0: no limit.
    uint64_t maxPixels = kDefaultDecodeLimit;
    uint64_t maxMemory = kDefaultMemoryLimit;
};

// A source file named to a run (not found by a scan) and its result folder.
struct ListedFile {
    std::string path;  // absolute
    std::string resultFolder;
};

// How a run ended, as its counters last showed it.
struct ConversionResult {
    int32_t total = 0;
    int32_t succeeded = 0;
    int32_t failed = 0;
    int32_t skipped = 0;  // results that existed, with noClobber
    int32_t ignored = 0;  // files the scan passed over for their extension
    // Of those, the ones --all-formats reads: extension and count, in the
    // format table's order; only extensions that were met.
    std::vector<std::pair<std::string, int32_t>> allFormatsIgnored;
    bool stopped = false;  // Break came before the last job
    // Why the run ended before its last job when something broke (memory ran
    // out, a report could not be made); empty otherwise.
    std::string error;
};
