// The libtiff glue the TIFF reader and writers share. Each handle's
// diagnostics go to a CTiffReport through its open options, never to the
// process-wide handlers, so files read on different threads never mix. A
// handle reads and writes through a descriptor of our own (keeping the errno
// of a failed write or close) or a file built in memory.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/raster_image.h"

// Where one handle's diagnostics go: the first error is kept in case no
// better reason turns up; warnings go to the image's m_warnings (a few
// distinct ones), or nowhere without an image.
struct CTiffReport {
    explicit CTiffReport(CRasterImage* owner = nullptr) : image(owner) {}
    CRasterImage* image;
    std::string firstError;
};

struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
using TiffOptions = std::unique_ptr<TIFFOpenOptions, TiffOptionsFree>;

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Options that send the handle's diagnostics to report and keep each of
// libtiff's own allocations within maxAlloc bytes (0: no limit); null
// without memory.
TiffOptions ReportingOptions(CTiffReport& report, uint64_t maxAlloc = 0);

// A file on a descriptor of our own. The handle's close closes fd; a failed
// open leaves it open.
struct CTiffDescriptor {
    int fd = -1;
    int ioError = 0;  // errno of the first failed write or close
};

TiffHandle OpenOnDescriptor(const char* name, const char* mode, CTiffDescriptor& file,
                            TIFFOpenOptions* options);

// A file in memory of at most kMaxLibraryFileBytes; a write past that or a
// failed growth is a failed write.
struct CTiffMemoryFile {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
};

TiffHandle OpenInMemory(const char* name, const char* mode, CTiffMemoryFile& file,
                        TIFFOpenOptions* options);
