#include "codecs/tiff_deflate.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <tiffio.h>

#include "codecs/library_pixels.h"
#include "image/metadata.h"
#include "image/save_stream.h"

namespace {

// The file being built, and the library's first error about it.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
    std::string firstError;
};

MemoryFile& FileOf(thandle_t handle) {
    return *static_cast<MemoryFile*>(static_cast<void*>(handle));
}

tmsize_t MemoryRead(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& file = FileOf(handle);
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
    MemoryFile& file = FileOf(handle);
    if (size < 0 || file.position > kMaxLibraryFileBytes ||
        uint64_t(size) > kMaxLibraryFileBytes - file.position) {
        return -1;
    }
    const size_t end = size_t(file.position) + size_t(size);
    try {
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
    MemoryFile& file = FileOf(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file.position;
    } else if (whence == SEEK_END) {
        base = file.bytes.size();
    }
    if (offset > kMaxLibraryFileBytes || base + offset > kMaxLibraryFileBytes) {
        return toff_t(-1);
    }
    file.position = base + offset;
    return file.position;
}

int MemoryClose(thandle_t) {
    return 0;
}

toff_t MemorySize(thandle_t handle) {
    return FileOf(handle).bytes.size();
}

int MemoryMap(thandle_t, void**, toff_t*) {
    return 0;
}

void MemoryUnmap(thandle_t, void*, toff_t) {}

int MemoryError(TIFF*, void* user, const char*, const char* format, va_list args) {
    MemoryFile& file = *static_cast<MemoryFile*>(user);
    if (file.firstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        file.firstError = text;
    }
    return 1;  // handled: nothing reaches the process-wide handlers
}

int MemoryWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// Writes the picture's rows into the open TIFF; false on the first failure.
bool WritePage(CRasterImage& image, TIFF* tif) {
    const uint32_t width = uint32_t(image.m_header.biWidth);
    const uint32_t height = uint32_t(image.m_header.biHeight);
    const size_t rowBytes = size_t(width) * 3;
    // About 64 KiB a strip, and at least one row.
    const uint32_t rowsPerStrip = uint32_t(std::max<size_t>(1, (size_t{1} << 16) / rowBytes));
    bool set = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) &&
               TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
               TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
               TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
               TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
               TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
               TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
               TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
               TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (set && !image.m_iccProfile.empty() && image.m_iccProfile.size() <= kMaxIccProfileBytes) {
        set = TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(image.m_iccProfile.size()),
                           image.m_iccProfile.data());
    }
    if (!set) {
        return false;
    }
    std::vector<uint8_t> row;
    try {
        row.resize(rowBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        ReadRgbRow(image, int32_t(y), row.data());
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
            return false;
        }
    }
    return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

bool CRasterImageTIFDeflate::SaveFile(const char* path) {
    if (!IsValid()) {
        SetErrorText(kEmptyImage);
        return false;
    }
    FILE* file = std::fopen(UsePath(path), "wb");
    return file != nullptr && Encode(file);
}

bool CRasterImageTIFDeflate::Encode(FILE* file) {
    if (!IsValid()) {
        SetErrorText(kEmptyImage);
        std::fclose(file);
        return false;
    }
    MemoryFile memory;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), MemoryError, &memory);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), MemoryWarning, nullptr);
    }
    bool built = false;
    {
        std::unique_ptr<TIFF, TiffClose> tif(
            options ? TIFFClientOpenExt("result", "w", static_cast<thandle_t>(&memory), MemoryRead,
                                        MemoryWrite, MemorySeek, MemoryClose, MemorySize, MemoryMap,
                                        MemoryUnmap, options.get())
                    : nullptr);
        built = tif != nullptr && WritePage(*this, tif.get());
    }  // the close flushes the last strip and the directory
    if (!built || !memory.firstError.empty()) {
        SetErrorText(memory.firstError.empty() ? "cannot build the TIFF file"
                                               : memory.firstError.c_str());
        std::fclose(file);
        return false;
    }
    const bool written =
        std::fwrite(memory.bytes.data(), 1, memory.bytes.size(), file) == memory.bytes.size();
    return CloseSavedStream(*this, file, written);
}
