/*
 * Builds a one-page RGB TIFF in memory through libtiff and copies it to a stream once it is
 * complete. SaveFile opens the path and hands the stream to Encode, which has WritePage set the
 * tags and feed the rows. The bytes are complete only after the TIFF handle has closed, so errors
 * are judged after that.
 */
#include "codecs/tiff_deflate.h"

#include <algorithm>
#include <new>
#include <vector>

#include <tiffio.h>

#include "codecs/tiff_io.h"
#include "image/metadata.h"
#include "image/pixel_rows.h"
#include "image/save_stream.h"

namespace {

// Writes the picture's rows into the open TIFF; false on the first failure.
bool WritePage(CRasterImage& image, TIFF* tif) {
    const uint32_t width = uint32_t(image.m_header.biWidth);
    const uint32_t height = uint32_t(image.m_header.biHeight);
    // A width of 1000 gives 3000 bytes a row and 65536 / 3000 = 21 rows a strip; at 30000 the
    // quotient is 0 and becomes 1.
    const size_t rowBytes = size_t(width) * 3;
    // About 64 KiB a strip, and at least one row.
    const uint32_t rowsPerStrip = uint32_t(std::max<size_t>(1, (size_t{1} << 16) / rowBytes));
    // Compression is set before the predictor because libtiff accepts the predictor tag only once
    // a codec that uses it is chosen.
    bool set = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) &&
               TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
               TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
               TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
               TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
               TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
               TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
               TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
               TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // An oversized profile is left out and the picture is still saved.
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
    // Rows go in ascending order, as compressed strips need; each pass refills the buffer, which
    // the predictor may alter in place.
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
    // Checked before opening, since "wb" would empty an existing file.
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
    // Warnings about the result are not kept.
    CTiffReport report;
    CTiffMemoryFile memory;
    const TiffOptions options = ReportingOptions(report);
    bool built = false;
    {
        const TiffHandle tif =
            options ? OpenInMemory("result", "w", memory, options.get()) : TiffHandle();
        built = tif != nullptr && WritePage(*this, tif.get());
    }  // the close flushes the last strip and the directory
    // The close can fail after WritePage succeeded, and that shows only in the report.
    if (!built || !report.firstError.empty()) {
        SetErrorText(report.firstError.empty() ? "cannot build the TIFF file"
                                               : report.firstError.c_str());
        std::fclose(file);
        return false;
    }
    const bool written =
        std::fwrite(memory.bytes.data(), 1, memory.bytes.size(), file) == memory.bytes.size();
    return CloseSavedStream(*this, file, written);
}
