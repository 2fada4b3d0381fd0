// Loading a 4000 x 3000 RGB PackBits TIFF through the image core against
// libtiff's own TIFFReadRGBAImage of the same file, in the same run.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/raster_image.h"

namespace {

// Times two ways of decoding one generated TIFF. Both benchmarks take its path from Fixture before
// their loops start, so writing the file is not timed. Each iteration opens the file, decodes it
// and frees the pixels again, so opening and allocation count in both figures.
constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

// Gradients with a texture: some runs for PackBits, mostly literal bytes.
std::string WriteFixture() {
    const std::string path =
        (std::filesystem::temp_directory_path() / "imgconv-bench-rgb-packbits.tif").string();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    // The default strip size is worked out from the bytes in a scanline, so width, samples, depth
    // and planar layout must be set first.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<uint8_t> row(kWidth * 3);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            row[3 * x] = uint8_t(x * 255 / kWidth);
            row[3 * x + 1] = uint8_t(y * 255 / kHeight);
            // Constant over blocks of 8x8 pixels; the cast wraps, so x 2056 in row 0 gives 257 and
            // stores 1.
            row[3 * x + 2] = uint8_t((x / 8) ^ (y / 8));
        }
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
    return path;
}

const std::string& Fixture() {
    // Initialised on the first call only, so both benchmarks read the same file.
    static const std::string path = WriteFixture();
    return path;
}

void BM_ImageCoreLoad(benchmark::State& state) {
    const std::string& path = Fixture();
    for (auto _ : state) {
        CRasterImage image;
        if (!image.Load(path.c_str(), FORMAT_TIF)) {
            state.SkipWithError("load failed");
            // SkipWithError only marks the run as failed; the break leaves the loop.
            break;
        }
        benchmark::DoNotOptimize(image.m_info.pBits);
    }
}

void BM_LibtiffReadRGBAImage(benchmark::State& state) {
    const std::string& path = Fixture();
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        // One 32-bit value per pixel, 48,000,000 bytes in all.
        auto* raster = static_cast<uint32_t*>(_TIFFmalloc(tmsize_t{kWidth} * kHeight * 4));
        // The final 1 makes libtiff stop at the first decoding error and return 0.
        const int ok = TIFFReadRGBAImage(tif, kWidth, kHeight, raster, 1);
        benchmark::DoNotOptimize(raster);
        _TIFFfree(raster);
        TIFFClose(tif);
        // Tested after the raster and the handle are released, so the break leaks neither.
        if (!ok) {
            state.SkipWithError("TIFFReadRGBAImage failed");
            break;
        }
    }
}

}  // namespace

BENCHMARK(BM_LibtiffReadRGBAImage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImageCoreLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
