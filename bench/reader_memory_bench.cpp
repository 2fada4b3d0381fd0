// Peak memory of each reader against the memory limit it is given. For every
// sample it finds the limit the file needs (the reader's own "needs N MB"),
// loads the file under exactly that limit in a fresh process, and prints the
// peak resident set, and how much of it came after the process's base
// before the load. An accepted file should peak within its limit plus the
// program's own base (16 MB).
//   reader_memory_bench [WIDTH HEIGHT]          samples of that size (8000 x 6000)
//   reader_memory_bench FILE...                 given files, each with --all-formats
//   reader_memory_bench --load FILE LIMIT       one load (what the others run)
#include <tiffio.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/raster_image.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMebibyte = uint64_t{1} << 20;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKibibytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::atol(line.c_str() + length + 1);
        }
    }
    return 0;
}

ImageFormat FormatOf(const fs::path& path) {
    const std::string ext = path.extension().string();
    if (ext == ".webp")
        return FORMAT_WEBP;
    if (ext == ".jxl")
        return FORMAT_JXL;
    if (ext == ".avif")
        return FORMAT_AVIF;
    if (ext == ".heic" || ext == ".heif")
        return FORMAT_HEIF;
    if (ext == ".tif" || ext == ".tiff")
        return FORMAT_TIF;
    if (ext == ".png")
        return FORMAT_PNG;
    if (ext == ".jpg" || ext == ".jpeg")
        return FORMAT_JPG;
    return FORMAT_BMP;
}

// The child: loads FILE under LIMIT bytes and prints "ok BASE_KIB PEAK_KIB"
// or "refused REASON".
int LoadOnce(const char* file, uint64_t limit) {
    LoadOptions options;
    options.maxMemory = limit;
    options.maxPixels = 0;
    options.allFormats = true;
    const long base = StatusKibibytes("VmRSS");
    CRasterImage image;
    const bool loaded = image.Load(file, FormatOf(file), options);
    const long peak = StatusKibibytes("VmHWM");
    if (!loaded) {
        std::printf("refused %s\n", image.m_info.errorText);
    } else {
        std::printf("ok %ld %ld\n", base, peak);
    }
    return 0;
}

// Runs this program's --load on the file in a fresh process; its one line.
std::string RunLoad(const fs::path& file, uint64_t limit) {
    const std::string command = fs::read_symlink("/proc/self/exe").string() + " --load '" +
                                file.string() + "' " + std::to_string(limit);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "refused cannot start";
    }
    std::string line;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        line += buffer;
    }
    pclose(pipe);
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

// The limit in MB the file needs: the reader's own figure, raised until
// the load is accepted. 0 when it fails for another reason.
uint64_t NeededMebibytes(const fs::path& file, std::string* outcome) {
    uint64_t limit = 1;
    for (int round = 0; round < 8; ++round) {
        *outcome = RunLoad(file, limit * kMebibyte);
        unsigned long long needed = 0;
        const size_t at = outcome->find("needs ");
        if (outcome->rfind("ok ", 0) == 0) {
            return limit;
        }
        if (at == std::string::npos ||
            std::sscanf(outcome->c_str() + at, "needs %llu MB", &needed) != 1 || needed <= limit) {
            return 0;
        }
        limit = needed;
    }
    return 0;
}

// The program's own base the limit leaves out: what it holds before a load.
constexpr double kBaseAllowance = 16;

void Measure(const fs::path& file, const std::string& label) {
    std::string outcome;
    const uint64_t limit = NeededMebibytes(file, &outcome);
    long base = 0;
    long peak = 0;
    if (limit == 0 || std::sscanf(outcome.c_str(), "ok %ld %ld", &base, &peak) != 2) {
        std::printf("| %s | - | - | - | - | %s |\n", label.c_str(), outcome.c_str());
        return;
    }
    const double peakMebibytes = double(peak) / 1024.0;
    const double above = double(peak - base) / 1024.0;
    std::printf("| %s | %llu | %.1f | %.1f | %.2f | %s |\n", label.c_str(),
                static_cast<unsigned long long>(limit), peakMebibytes, above,
                above > 0 ? double(limit) / above : 0.0,
                peakMebibytes <= double(limit) + kBaseAllowance ? "within" : "ABOVE");
    std::fflush(stdout);
}

// A picture with colour, fine detail and a soft alpha, so every encoder
// stores something like a photo.
void Fill(CRasterImage& image, bool alpha) {
    const int32_t width = image.m_header.biWidth;
    const int32_t height = image.m_header.biHeight;
    uint32_t noise = 12345;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.m_info.pBits + int64_t{y} * image.m_info.rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const uint8_t jitter = uint8_t(noise >> 28);
            row[3 * x] = uint8_t(x * 255 / width + jitter);
            row[3 * x + 1] = uint8_t(y * 255 / height + jitter);
            row[3 * x + 2] = uint8_t((x + y) / 16 + jitter);
        }
    }
    if (alpha) {
        image.m_alpha.resize(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                image.m_alpha[size_t(y) * size_t(width) + size_t(x)] = uint8_t(128 + x % 128);
            }
        }
    }
}

// An RGB TIFF of 16-row strips in the given compression, through libtiff
// (the codec writes Deflate only).
bool WriteTiff(const CRasterImage& image, const fs::path& path, uint16_t compression) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        return false;
    }
    const uint32_t width = uint32_t(image.m_header.biWidth);
    const uint32_t height = uint32_t(image.m_header.biHeight);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> row(size_t(width) * 3);
    bool written = true;
    for (uint32_t y = 0; y < height && written; ++y) {
        const uint8_t* bgr = image.m_info.pBits + int64_t{height - 1 - y} * image.m_info.rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x] = bgr[3 * x + 2];
            row[3 * x + 1] = bgr[3 * x + 1];
            row[3 * x + 2] = bgr[3 * x];
        }
        written = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    TIFFClose(tif);
    return written;
}

// A HEIC of the picture through heif-enc (Debian's libheif-examples), from
// a PNG beside it.
bool WriteHeic(CRasterImage& image, const fs::path& path) {
    const fs::path png = fs::path(path).replace_extension(".png");
    if (!image.Save(png.c_str(), FORMAT_PNG)) {
        return false;
    }
    const std::string command =
        "heif-enc -q 75 -o '" + path.string() + "' '" + png.string() + "' >/dev/null 2>&1";
    const bool written = std::system(command.c_str()) == 0;
    fs::remove(png);
    return written;
}

struct Sample {
    const char* label;
    const char* name;
    // FORMAT_TIF: written through libtiff in `compression`; FORMAT_HEIF
    // through heif-enc.
    ImageFormat format;
    bool lossless;
    bool alpha;
    uint16_t compression;
};

constexpr Sample kSamples[] = {
    {"TIFF LZW", "lzw.tif", FORMAT_TIF, true, false, COMPRESSION_LZW},
    {"TIFF Deflate", "deflate.tif", FORMAT_TIF, true, false, COMPRESSION_ADOBE_DEFLATE},
    {"WebP lossy", "lossy.webp", FORMAT_WEBP, false, false, 0},
    {"WebP lossy, alpha", "lossy-alpha.webp", FORMAT_WEBP, false, true, 0},
    {"WebP lossless", "lossless.webp", FORMAT_WEBP, true, false, 0},
    {"JPEG XL lossy", "lossy.jxl", FORMAT_JXL, false, false, 0},
    {"JPEG XL lossy, alpha", "lossy-alpha.jxl", FORMAT_JXL, false, true, 0},
    {"JPEG XL lossless", "lossless.jxl", FORMAT_JXL, true, false, 0},
    {"AVIF", "lossy.avif", FORMAT_AVIF, false, false, 0},
    {"AVIF, alpha", "lossy-alpha.avif", FORMAT_AVIF, false, true, 0},
    {"HEIC (heif-enc -q 75)", "plain.heic", FORMAT_HEIF, false, false, 0},
    {"PNG", "plain.png", FORMAT_PNG, true, false, 0},
    {"JPEG", "plain.jpg", FORMAT_JPG, false, false, 0},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--load") == 0) {
        return LoadOnce(argv[2], std::strtoull(argv[3], nullptr, 10));
    }
    std::printf(
        "| sample | limit MB | peak MB | above the base | limit / above | limit + 16 MB "
        "|\n|---|--:|--:|--:|--:|---|\n");
    if (argc > 1 && !std::isdigit(static_cast<unsigned char>(argv[1][0]))) {
        for (int i = 1; i < argc; ++i) {
            Measure(argv[i], fs::path(argv[i]).filename().string());
        }
        return 0;
    }
    const int32_t width = argc > 2 ? std::atoi(argv[1]) : 8000;
    const int32_t height = argc > 2 ? std::atoi(argv[2]) : 6000;
    const fs::path work =
        fs::temp_directory_path() / ("imgconv-reader-memory-" + std::to_string(getpid()));
    fs::create_directories(work);
    for (const Sample& sample : kSamples) {
        CRasterImage image;
        if (image.Create(width, height, 24) == nullptr) {
            std::fprintf(stderr, "reader_memory_bench: no memory for %dx%d\n", width, height);
            return 1;
        }
        Fill(image, sample.alpha);
        image.m_info.jpegQuality = 75;
        image.m_info.lossless = sample.lossless;
        const fs::path file = work / sample.name;
        const bool written =
            sample.format == FORMAT_TIF    ? WriteTiff(image, file, sample.compression)
            : sample.format == FORMAT_HEIF ? WriteHeic(image, file)
                                           : image.Save(file.c_str(), sample.format);
        if (!written) {
            std::printf("| %s | - | - | - | - | not written: %s |\n", sample.label,
                        image.m_info.errorText);
            continue;
        }
        Measure(file, sample.label);
        fs::remove(file);
    }
    fs::remove_all(work);
    return 0;
}
