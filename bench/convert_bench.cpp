// The engine's own cost in one conversion run (--size=800x600 --type=bmp) over
// the tree named by IMGCONV_BENCH_TREE. The same run over a copy of the tree
// whose images are 1x1 pixels is engine work, the 1 ms pauses and next to no
// image work; less the pauses measured alone, it bounds the engine's cost from
// above. Both wall time and the run thread's CPU time are reported.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "convert/request.h"
#include "image/raster_image.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

struct Cost {
    double wall;
    double cpu;
};

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

Cost Measure(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuSeconds();
    work();
    return Cost{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                ThreadCpuSeconds() - cpuStart};
}

// The tree's layout with every image 1x1.
void MakeTinyTree(const fs::path& tree, const fs::path& tiny) {
    CRasterImage dot;
    dot.Create(1, 1, 24);
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        const fs::path target = tiny / fs::relative(entry.path(), tree);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else {
            dot.Save(target.c_str(), FORMAT_BMP);
        }
    }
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

void BM_EngineShare(benchmark::State& state) {
    const char* tree = std::getenv("IMGCONV_BENCH_TREE");
    if (tree == nullptr || !fs::is_directory(tree)) {
        state.SkipWithError("set IMGCONV_BENCH_TREE to a tree made by make_bench_tree");
        return;
    }
    const fs::path work = fs::temp_directory_path() / "imgconv-bench";
    fs::remove_all(work);
    MakeTinyTree(tree, work / "tiny");
    ConvertSettings settings{};
    settings.resize = true;
    settings.width = 800;
    settings.height = 600;
    settings.options.convertType = true;
    settings.options.targetExt[0] = 'b';
    settings.options.targetExt[1] = 'm';
    settings.options.targetExt[2] = 'p';
    const int64_t entries = CountEntries(tree);

    for (auto _ : state) {
        fs::remove_all(work / "out");
        const Cost run = Measure([&] { RunConversion(tree, (work / "out").string(), settings); });
        fs::remove_all(work / "out");
        const Cost tiny = Measure(
            [&] { RunConversion((work / "tiny").string(), (work / "out").string(), settings); });
        const Cost pauses = Measure([&] {
            for (int64_t i = 0; i < entries; ++i) {
                SleepMilliseconds(1);
            }
        });
        const double engine = tiny.wall - pauses.wall;
        state.counters["run_s"] = run.wall;
        state.counters["pauses_s"] = pauses.wall;
        state.counters["engine_s"] = engine;
        state.counters["engine_pct"] = 100.0 * engine / run.wall;
        state.counters["run_cpu_s"] = run.cpu;
        state.counters["engine_cpu_s"] = tiny.cpu;
        state.counters["engine_cpu_pct"] = 100.0 * tiny.cpu / run.cpu;
    }
    fs::remove_all(work);
}

BENCHMARK(BM_EngineShare)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
