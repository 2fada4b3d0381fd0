// JPEG loading and PNG saving through the codecs, each beside the library
// doing the same work on a plain buffer in the same run:
//   Load of a 4000x3000 JPEG       vs libjpeg decoding it into one buffer
//   Save of a 24-bit image as PNG  vs libpng writing the same rows itself
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "image/raster_image.h"

namespace {

// The JPEG has 12,000,000 pixels and the PNG source 3,000,000, so times compare within a pair and
// not between the pairs.
constexpr int kJpegWidth = 4000, kJpegHeight = 3000;
constexpr int kPngWidth = 2000, kPngHeight = 1500;

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// Smooth shapes with a little grain, compressed much like a photograph.
std::vector<uint8_t> PhotoLikeRgb(int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A fixed starting value makes the grain, and with it the compressed size, the same in
            // each run.
            noise = noise * 1103515245 + 12345;
            // Gives -4 to 4. The three channels of a pixel share the value, so the grain changes
            // brightness more than colour.
            const int grain = int((noise >> 16) % 9) - 4;
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            // With these amplitudes red stays between 24 and 232, so the clamp does nothing yet.
            // It keeps larger ones from wrapping round in the cast to a byte.
            p[0] = uint8_t(
                std::clamp(128 + 100 * std::sin(x * 0.004 + y * 0.002) + grain, 0.0, 255.0));
            p[1] = uint8_t(std::clamp(128 + 90 * std::cos(y * 0.006) + grain, 0.0, 255.0));
            p[2] = uint8_t(std::clamp(128 + 80 * std::sin((x + y) * 0.003) + grain, 0.0, 255.0));
        }
    }
    return rgb;
}

// Encodes the picture on the first call and returns the same path afterwards. Both JPEG benchmarks
// ask for it before their loops, so the encoding is not timed.
const std::string& JpegFile() {
    static const std::string path = [] {
        const std::string p = TempPath("imgconv-bench-4000x3000.jpg");
        const std::vector<uint8_t> rgb = PhotoLikeRgb(kJpegWidth, kJpegHeight);
        FILE* file = std::fopen(p.c_str(), "wb");
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        // The error handler must be in place before the create call, which may already report
        // through it. The standard handler prints a message and ends the program.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, file);
        cinfo.image_width = kJpegWidth;
        cinfo.image_height = kJpegHeight;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first. The quality comes
        // afterwards, because the defaults would overwrite it.
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 90, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        // The library advances next_scanline itself with each row written.
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<uint8_t*>(&rgb[size_t(cinfo.next_scanline) * kJpegWidth * 3]);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(file);
        return p;
    }();
    return path;
}

void BM_CodecLoadJpeg(benchmark::State& state) {
    const std::string& path = JpegFile();
    for (auto _ : state) {
        CRasterImage image;
        if (!image.Load(path.c_str(), FORMAT_JPG)) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(image.m_info.pBits);
    }
}

// Decodes the same file with the library's default settings, one row at a time, straight into its
// final place.
void BM_LibjpegDecodeToBuffer(benchmark::State& state) {
    const std::string& path = JpegFile();
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        // The output size and component count are settled by jpeg_start_decompress, so they are
        // read after it. Three components give 12,000 bytes a row.
        const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
        // Allocated in each pass, as the image is in BM_CodecLoadJpeg. This form of new does not
        // clear the 36,000,000 bytes first.
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[stride * cinfo.output_height]);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.get() + stride * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        benchmark::DoNotOptimize(pixels.get());
    }
}

// Turns the RGB rows, top first, into the bottom-up, blue-first layout of CRasterImage before
// timing starts. Row 0 goes to stored row 1499. Save then has to undo both the order and the swap,
// which is part of its measured cost.
void BM_CodecSavePng24(benchmark::State& state) {
    const std::vector<uint8_t> rgb = PhotoLikeRgb(kPngWidth, kPngHeight);
    CRasterImage image;
    image.Create(kPngWidth, kPngHeight, 24);
    for (int top = 0; top < kPngHeight; ++top) {
        uint8_t* row = image.m_info.pBits + size_t(kPngHeight - 1 - top) * image.m_info.rowBytes;
        std::copy_n(&rgb[size_t(top) * kPngWidth * 3], kPngWidth * 3, row);
        CRasterImage::SwapRedBlue(row, kPngWidth * 3);
    }
    const std::string path = TempPath("imgconv-bench-codec.png");
    for (auto _ : state) {
        if (!image.Save(path.c_str(), FORMAT_PNG)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    std::filesystem::remove(path);
}

// Its rows are already in PNG order, so they go out with no flipping or swapping. Compression
// level and row filters stay at libpng's defaults.
void BM_LibpngWriteRows(benchmark::State& state) {
    const std::vector<uint8_t> rgb = PhotoLikeRgb(kPngWidth, kPngHeight);
    const std::string path = TempPath("imgconv-bench-libpng.png");
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_set_IHDR(png, info, kPngWidth, kPngHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int top = 0; top < kPngHeight; ++top) {
            png_write_row(png, &rgb[size_t(top) * kPngWidth * 3]);
        }
        png_write_end(png, nullptr);
        // Frees both structures, so it comes after png_write_end has written the final chunk and
        // before the file is closed.
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
    std::filesystem::remove(path);
}

// One pass takes long, so the longer minimum time gives each benchmark more passes to average.
BENCHMARK(BM_CodecLoadJpeg)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LibjpegDecodeToBuffer)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_CodecSavePng24)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LibpngWriteRows)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
