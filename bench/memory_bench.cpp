// Resident memory over a long run of mixed sizes: one huge photo first, then
// many small and medium ones, all fitted to 800x600 JPEG. Prints the resident
// size as the run goes on, the peak, the size at the run's end and after it
// has given its kept memory back. A pool that kept the huge photo's blocks
// for the whole run would show it in every line after the first file.
// The huge photo is a BMP, which no decoder can shrink while reading.
//   memory_bench [FILES [HUGE_SIDE]]   (default 3000 files, an 8000-pixel side)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "convert/progress.h"
#include "convert/request.h"
#include "image/raster_image.h"
#include "platform/block_pool.h"

namespace fs = std::filesystem;

namespace {

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double StatusMebibytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
        }
    }
    return 0;
}

// Prints the resident size every `every` files.
class CMemoryHost : public IProgressHost {
public:
    explicit CMemoryHost(int32_t every) : m_every(every) {}
    void ShowTotal(int32_t) override {}
    void ShowTransferred(int32_t n) override {
        if (n == 1 || n % m_every == 0) {
            const BlockPoolUse pool = GetBlockPoolUse();
            std::printf("%8d files  rss %8.1f MiB  pool kept %8.1f MiB  in use %8.1f MiB\n", n,
                        StatusMebibytes("VmRSS"), double(pool.keptBytes) / (1 << 20),
                        double(pool.inUseBytes) / (1 << 20));
        }
    }
    void ShowSucceeded(int32_t) override {}
    void ShowFailed(int32_t) override {}
    void AddErrorImage(const std::string& text, const std::string& reason) override {
        std::printf("failed: %s: %s\n", text.c_str(), reason.c_str());
    }
    void ReportUnreadFolder(const std::string& path, const std::string& reason) override {
        std::printf("folder not read: %s: %s\n", path.c_str(), reason.c_str());
    }
    // The rest is beside the memory figures.
    void ShowSkipped(int32_t) override {}
    void ReportReadWithAllFormats(const std::string&) override {}
    void ReportFailure(const std::string&, const std::string&) override {}
    void ReportSuccess(const std::string&, const std::string&) override {}
    void ReportSkipped(const std::string&, const std::string&) override {}
    void ReportWarning(const std::string&, const std::string&) override {}
    void ReportPassedOverCounts(int32_t,
                                const std::vector<std::pair<std::string, int32_t>>&) override {}
    void ReportFolderLinks(const FolderLinkCounts&) override {}
    void EnableConvert() override {}
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override {
        std::printf("at the run's end: rss %.1f MiB\n", StatusMebibytes("VmRSS"));
    }

private:
    int32_t m_every;
};

// A colour gradient of width x height in the format.
void WriteImage(const fs::path& path, int32_t width, int32_t height, ImageFormat format) {
    CRasterImage image;
    if (image.Create(width, height, 24) == nullptr) {
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.m_info.pBits + int64_t{y} * image.m_info.rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            row[3 * x] = uint8_t(x);
            row[3 * x + 1] = uint8_t(y);
            row[3 * x + 2] = uint8_t(x + y);
        }
    }
    image.Save(path.c_str(), format);
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t files = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int32_t hugeSide = argc > 2 ? std::atoi(argv[2]) : 8000;
    const fs::path work =
        fs::temp_directory_path() / ("imgconv-memory-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "in");
    // Names sort in queue order: the huge photo first.
    WriteImage(work / "in" / "a-huge.bmp", hugeSide, hugeSide * 3 / 4, FORMAT_BMP);
    const ImageFormat formats[] = {FORMAT_JPG, FORMAT_PNG, FORMAT_BMP};
    const char* extensions[] = {"jpg", "png", "bmp"};
    for (int32_t i = 0; i < 12; ++i) {
        // Sizes from 160x120 to 3200x2400, written once and linked many times.
        const int32_t width = 160 << (i % 5);
        const fs::path sample = work / ("sample" + std::to_string(i) + "." + extensions[i % 3]);
        WriteImage(sample, width, width * 3 / 4, formats[i % 3]);
        for (int32_t n = i; n < files; n += 12) {
            char name[32];
            std::snprintf(name, sizeof name, "b-%06d.%s", n, extensions[i % 3]);
            fs::create_hard_link(sample, work / "in" / name);
        }
    }
    std::printf("start: rss %.1f MiB\n", StatusMebibytes("VmRSS"));

    CMemoryHost host(files / 10 > 0 ? files / 10 : 1);
    SetProgressHost(&host);
    RunOptions run;
    run.pauseWhileScanning = false;
    SetRunOptions(run);
    ConvertSettings settings{};
    settings.resize = true;
    settings.width = 800;
    settings.height = 600;
    settings.options.convertType = true;
    settings.options.targetExt[0] = 'j';
    settings.options.targetExt[1] = 'p';
    settings.options.targetExt[2] = 'g';
    RunConversion((work / "in").string(), (work / "out").string(), settings);
    SetProgressHost(nullptr);

    std::printf("peak rss %.1f MiB\nfinal rss %.1f MiB (after the run)\n", StatusMebibytes("VmHWM"),
                StatusMebibytes("VmRSS"));
    fs::remove_all(work);
    return 0;
}
