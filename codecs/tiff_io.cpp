/*
 * Connects libtiff to an open descriptor or to a growing memory buffer through client callbacks,
 * and collects its diagnostics in a CTiffReport. A caller makes options with ReportingOptions and
 * passes them to one of the two open functions. The handle given to each callback is the address
 * of the caller's own file structure, so that structure and the report must outlive the
 * TiffHandle.
 */
#include "codecs/tiff_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "codecs/library_pixels.h"

namespace {

// A damaged file can repeat a warning per strip; a few distinct ones say it.
constexpr size_t kMaxWarnings = 8;

// Text beyond 511 characters is cut off.
std::string FormatDiagnostic(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

// Keeps the first error; later ones do not replace it.
int ErrorHandler(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* report = static_cast<CTiffReport*>(user);
    if (report->firstError.empty()) {
        report->firstError = FormatDiagnostic(format, args);
    }
    return 1;  // handled: nothing reaches the process-wide handlers
}

// Without an image, warnings are dropped. The limit counts what m_warnings already holds, whoever
// added it, and a repeated text is not added again.
int WarningHandler(TIFF*, void* user, const char*, const char* format, va_list args) {
    CRasterImage* image = static_cast<CTiffReport*>(user)->image;
    if (image == nullptr) {
        return 1;
    }
    std::vector<std::string>& warnings = image->m_warnings;
    std::string text = FormatDiagnostic(format, args);
    if (warnings.size() < kMaxWarnings &&
        std::find(warnings.begin(), warnings.end(), text) == warnings.end()) {
        warnings.push_back(std::move(text));
    }
    return 1;
}

// Returning 0 says that mapping is unavailable, so libtiff uses the read callback.
int NoMap(thandle_t, void**, toff_t*) {
    return 0;
}

void NoUnmap(thandle_t, void*, toff_t) {}

// The cast must name the same type whose address OpenOnDescriptor passed in.
CTiffDescriptor& DescriptorOf(thandle_t handle) {
    return *static_cast<CTiffDescriptor*>(static_cast<void*>(handle));
}

tmsize_t DescriptorRead(thandle_t handle, void* buffer, tmsize_t size) {
    return ::read(DescriptorOf(handle).fd, buffer, static_cast<size_t>(size));
}

tmsize_t DescriptorWrite(thandle_t handle, void* buffer, tmsize_t size) {
    CTiffDescriptor& file = DescriptorOf(handle);
    const ssize_t done = ::write(file.fd, buffer, static_cast<size_t>(size));
    // A short write leaves no errno, so it is recorded as a full disk: 1000 of 4096 bytes gives
    // ENOSPC. An earlier error is kept.
    if (done != size && file.ioError == 0) {
        file.ioError = done < 0 ? errno : ENOSPC;
    }
    return done;
}

toff_t DescriptorSeek(thandle_t handle, toff_t offset, int whence) {
    return static_cast<toff_t>(
        ::lseek(DescriptorOf(handle).fd, static_cast<off_t>(offset), whence));
}

// Runs from TIFFClose, so an opened handle owns the descriptor and the caller must not close it
// again. A delayed write failure may first appear here.
int DescriptorClose(thandle_t handle) {
    CTiffDescriptor& file = DescriptorOf(handle);
    const int result = ::close(file.fd);
    if (result != 0 && file.ioError == 0) {
        file.ioError = errno;
    }
    return result;
}

toff_t DescriptorSize(thandle_t handle) {
    struct stat info {};
    return ::fstat(DescriptorOf(handle).fd, &info) == 0 ? static_cast<toff_t>(info.st_size) : 0;
}

CTiffMemoryFile& MemoryOf(thandle_t handle) {
    return *static_cast<CTiffMemoryFile*>(static_cast<void*>(handle));
}

tmsize_t MemoryRead(thandle_t handle, void* buffer, tmsize_t size) {
    CTiffMemoryFile& file = MemoryOf(handle);
    // MemorySeek may leave the position past the end, which reads as end of file; this test also
    // keeps the subtraction below from wrapping.
    if (size < 0 || file.position >= file.bytes.size()) {
        return 0;
    }
    const size_t count = std::min(size_t(size), size_t(file.bytes.size() - file.position));
    std::memcpy(buffer, file.bytes.data() + file.position, count);
    file.position += count;
    return tmsize_t(count);
}

// No exception may pass through the library: a failed growth is a failed write.
tmsize_t MemoryWrite(thandle_t handle, void* buffer, tmsize_t size) {
    CTiffMemoryFile& file = MemoryOf(handle);
    // The position is tested first so that the limit minus the position cannot wrap.
    if (size < 0 || file.position > kMaxLibraryFileBytes ||
        uint64_t(size) > kMaxLibraryFileBytes - file.position) {
        return -1;
    }
    const size_t end = size_t(file.position) + size_t(size);
    try {
        // Grows only past the current end, so going back to patch an earlier offset keeps the
        // size. A gap left by a seek is filled with zeros.
        if (end > file.bytes.size()) {
            file.bytes.resize(end);
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(file.bytes.data() + file.position, buffer, size_t(size));
    file.position = end;
    return size;
}

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
    CTiffMemoryFile& file = MemoryOf(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file.position;
    } else if (whence == SEEK_END) {
        base = file.bytes.size();
    }
    // The offset is unsigned, so a negative one arrives as a huge number and is refused before it
    // is added. Seeking 20 past the end of 100 bytes gives position 120, and the buffer grows only
    // at the next write.
    if (offset > kMaxLibraryFileBytes || base + offset > kMaxLibraryFileBytes) {
        return toff_t(-1);
    }
    file.position = base + offset;
    return file.position;
}

// Nothing is released: the bytes stay with the caller, who reads them after the close.
int MemoryClose(thandle_t) {
    return 0;
}

toff_t MemorySize(thandle_t handle) {
    return MemoryOf(handle).bytes.size();
}

}  // namespace

TiffOptions ReportingOptions(CTiffReport& report, uint64_t maxAlloc) {
    TiffOptions options(TIFFOpenOptionsAlloc());
    // A failed allocation returns empty options, which the caller must check for.
    if (options) {
        // The limit is clamped because a larger value would turn negative in the signed tmsize_t.
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            options.get(), static_cast<tmsize_t>(std::min<uint64_t>(
                               maxAlloc, uint64_t{std::numeric_limits<tmsize_t>::max()})));
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ErrorHandler, &report);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), WarningHandler, &report);
    }
    return options;
}

// If opening fails, libtiff does not call DescriptorClose, and the descriptor is still the
// caller's to close.
TiffHandle OpenOnDescriptor(const char* name, const char* mode, CTiffDescriptor& file,
                            TIFFOpenOptions* options) {
    return TiffHandle(TIFFClientOpenExt(name, mode, static_cast<thandle_t>(&file), DescriptorRead,
                                        DescriptorWrite, DescriptorSeek, DescriptorClose,
                                        DescriptorSize, NoMap, NoUnmap, options));
}

// The name is not opened as a path; libtiff keeps it as a label.
TiffHandle OpenInMemory(const char* name, const char* mode, CTiffMemoryFile& file,
                        TIFFOpenOptions* options) {
    return TiffHandle(TIFFClientOpenExt(name, mode, static_cast<thandle_t>(&file), MemoryRead,
                                        MemoryWrite, MemorySeek, MemoryClose, MemorySize, NoMap,
                                        NoUnmap, options));
}
