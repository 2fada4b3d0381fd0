// Writes the benchmark's source tree: COUNT 24-bit BMP files of mixed sizes up
// to 4000x3000 (or all of WIDTHxHEIGHT) in FOLDERS sub-folders (default four).
// Usage: make_bench_tree FOLDER [COUNT [WIDTHxHEIGHT [FOLDERS]]]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "image/raster_image.h"

namespace {

// main gives each index a folder, a size and a file name, then passes the index as the seed to
// WriteImage, which fills a raster in memory and saves it. Nothing is random, so the same
// arguments produce the same pixels under the same names. The first image that can't be written
// ends the run, and those before it stay on disk.
struct Size {
    int32_t width;
    int32_t height;
};

constexpr Size kSizes[] = {{4000, 3000}, {3000, 4000}, {2592, 1944}, {1920, 1080}, {1600, 1200},
                           {1024, 768},  {800, 600},   {640, 480},   {320, 240},   {64, 48}};

bool WriteImage(const std::string& path, Size size, int seed) {
    CRasterImage image;
    if (image.Create(size.width, size.height, 24) == nullptr) {
        return false;
    }
    for (int32_t y = 0; y < size.height; ++y) {
        uint8_t* row = image.m_info.pBits + int64_t{y} * image.m_info.rowBytes;
        for (int32_t x = 0; x < size.width; ++x) {
            // The casts keep the low 8 bits, so x 250 with seed 10 stores 4, and seeds 256 apart
            // give equal pixels at equal sizes.
            row[x * 3] = uint8_t(x + seed);
            row[x * 3 + 1] = uint8_t(y * 3);
            row[x * 3 + 2] = uint8_t((x ^ y) + seed * 7);
        }
    }
    return image.Save(path.c_str(), FORMAT_BMP);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_bench_tree FOLDER [COUNT [WIDTHxHEIGHT [FOLDERS]]]\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 200;
    Size fixed{};
    if (argc > 3 && std::sscanf(argv[3], "%dx%d", &fixed.width, &fixed.height) != 2) {
        std::fprintf(stderr, "bad size: %s\n", argv[3]);
        return 2;
    }
    const int folders = argc > 4 ? std::atoi(argv[4]) : 4;
    // Text that isn't a number becomes 0 here, which would make the modulo below divide by zero.
    if (folders < 1) {
        std::fprintf(stderr, "bad folder count: %s\n", argv[4]);
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path folder = root / ("set" + std::to_string(i % folders));
        std::filesystem::create_directories(folder);
        const std::string path = (folder / ("image" + std::to_string(i) + ".bmp")).string();
        // Without a size argument the width stays 0 and the table is cycled: image 5 is 1024x768
        // and goes to set1 of four folders.
        if (!WriteImage(path, fixed.width > 0 ? fixed : kSizes[i % std::size(kSizes)], i)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
