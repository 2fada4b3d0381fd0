// Loading a 4000 x 3000 24-bit BMP against a plain read of the same bytes into
// a fresh buffer, in one run. The load should cost at most 1.3 times the read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "image/raster_image.h"

namespace {

// The file, written once per run into the temporary folder and removed at exit.
struct BenchFile {
    std::string path;
    ~BenchFile() { std::remove(path.c_str()); }
};

const std::string& LargeBmp() {
    static const BenchFile bench{[] {
        const std::string file =
            (std::filesystem::temp_directory_path() / "imgconv-bench-4000x3000.bmp").string();
        CRasterImage image;
        image.Create(4000, 3000, 24);
        for (uint32_t i = 0; i < image.m_header.biSizeImage; ++i) {
            image.m_info.pBits[i] = uint8_t(i * 7 + i / 4096);
        }
        if (!image.Save(file.c_str(), FORMAT_BMP)) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            std::exit(1);
        }
        return file;
    }()};
    return bench.path;
}

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = LargeBmp();
    const auto size = std::filesystem::file_size(path);
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
        benchmark::DoNotOptimize(std::fread(bytes.get(), 1, size, file));
        std::fclose(file);
        benchmark::DoNotOptimize(bytes.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_BmpLoad(benchmark::State& state) {
    const std::string& path = LargeBmp();
    for (auto _ : state) {
        CRasterImage image;
        if (!image.Load(path.c_str(), FORMAT_BMP)) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(image.m_pDib);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_BmpLoad)->Unit(benchmark::kMillisecond);

}  // namespace
