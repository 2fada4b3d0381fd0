// Splits one conversion run (--size=800x600 --type=bmp) over the tree named by
// IMGCONV_BENCH_TREE into image work (load, fit, draw, read back, save), the
// 1 ms pauses of the scan, and what remains: the engine's own cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "convert/dib_surface.h"
#include "convert/request.h"
#include "convert/worker.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the worker does to one file, without the engine around it.
void ConvertImage(const std::string& source, const std::string& result) {
    CRasterImage image;
    image.Load(source.c_str(), FORMAT_BMP);
    FittedSize fitted{};
    if (!image.IsValid() ||
        !FitToSize(image.m_header.biWidth, image.m_header.biHeight, kWidth, kHeight, &fitted)) {
        return;
    }
    CDibSurface surface(fitted.width, fitted.height);
    image.Draw(surface.GetContext(), 0, 0, fitted.width, fitted.height);
    CRasterImage resized(surface.GetBitmap());
    resized.Save(result.c_str(), FORMAT_BMP);
}

// Entries the scan pauses after: every listed entry, "." and ".." included.
int64_t CountEntries(const std::string& folder) {
    FolderListing listing;
    if (!ListFolder(folder, &listing)) {
        return 0;
    }
    int64_t count = int64_t(listing.entries.size());
    for (const FolderEntry& entry : listing.entries) {
        if (entry.isFolder && entry.name != "." && entry.name != "..") {
            count += CountEntries(folder + "/" + entry.name);
        }
    }
    return count;
}

void BM_RunBreakdown(benchmark::State& state) {
    const char* tree = std::getenv("IMGCONV_BENCH_TREE");
    if (tree == nullptr || !fs::is_directory(tree)) {
        state.SkipWithError("set IMGCONV_BENCH_TREE to a tree made by make_bench_tree");
        return;
    }
    const fs::path out = fs::temp_directory_path() / "imgconv-bench-out";
    ConvertSettings settings{};
    settings.resize = true;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.options.convertType = true;
    settings.options.targetExt[0] = 'b';
    settings.options.targetExt[1] = 'm';
    settings.options.targetExt[2] = 'p';

    for (auto _ : state) {
        fs::remove_all(out);
        const double run = Seconds([&] { RunConversion(tree, out.string(), settings); });
        fs::remove_all(out);
        fs::create_directories(out);
        int64_t images = 0;
        const double imageWork = Seconds([&] {
            for (const auto& entry : fs::recursive_directory_iterator(tree)) {
                if (entry.is_regular_file()) {
                    ConvertImage(entry.path().string(),
                                 (out / ("r" + std::to_string(images++) + ".bmp")).string());
                }
            }
        });
        const int64_t entries = CountEntries(tree);
        const double pauses = Seconds([&] {
            for (int64_t i = 0; i < entries; ++i) {
                SleepMilliseconds(1);
            }
        });
        const double engine = run - imageWork - pauses;
        state.counters["images"] = double(images);
        state.counters["run_s"] = run;
        state.counters["image_work_s"] = imageWork;
        state.counters["pauses_s"] = pauses;
        state.counters["engine_s"] = engine;
        state.counters["engine_pct"] = 100.0 * engine / run;
    }
    fs::remove_all(out);
}

BENCHMARK(BM_RunBreakdown)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
