// GIF decoding and encoding of a 2000 x 2000 8-bit image, each beside giflib
// doing the same work on the same pixels and the same file. Both sides go
// through files in the temporary folder and allocate their pixel buffers per
// run, as a conversion does.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/raster_image.h"

namespace {

constexpr int kSide = 2000;

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// Broad gradients with noise on one pixel in eight: compresses about 2.5:1,
// between a flat fill and a noisy photo.
CRasterImage& SourceImage() {
    // Built on the first call and shared by later ones. The object is never deleted, so it stays
    // valid until the process ends.
    static CRasterImage* image = [] {
        auto* made = new CRasterImage;
        if (made->Create(kSide, kSide, 8) == nullptr) {
            throw std::runtime_error("Create failed");
        }
        RGBQUAD* palette = made->GetPalette();
        for (int i = 0; i < 256; ++i) {
            // The members of RGBQUAD run blue, green, red. Entry 60 is therefore blue 60, green
            // 195 and red 44 (300 - 256).
            palette[i] = RGBQUAD{uint8_t(i), uint8_t(255 - i), uint8_t(i * 5), 0};
        }
        uint32_t seed = 1;
        for (int y = 0; y < kSide; ++y) {
            uint8_t* row = made->m_info.pBits + int64_t{y} * made->m_info.rowBytes;
            for (int x = 0; x < kSide; ++x) {
                // The fixed seed and the wrapping 32-bit arithmetic give the same pixels in each
                // run, so the byte counts of separate runs can be compared.
                seed = seed * 1103515245u + 12345u;
                // The top three bits of seed pick the noisy pixels and the two bits below them
                // give the amount, 0 to 3. The sum wraps at 256: at x = y = 1999 the gradient is
                // (124 + 166) * 3 = 870, stored as 102.
                row[x] =
                    uint8_t((x / 16 + y / 12) * 3 + ((seed >> 29) == 0 ? (seed >> 27) & 3 : 0));
            }
        }
        return made;
    }();
    return *image;
}

// Written by the project's own encoder on first use and then reused. Both decoders fetch the path
// before their loops, so the writing is not timed.
const std::string& SourceFile() {
    static const std::string path = [] {
        std::string p = TempPath("imgconv-bench.gif");
        if (!SourceImage().Save(p.c_str(), FORMAT_GIF)) {
            throw std::runtime_error("cannot write " + p);
        }
        return p;
    }();
    return path;
}

// The image is made inside the loop, so each pass pays for allocating and freeing it. One pass
// counts as 4,000,000 pixels.
void BM_GifDecode(benchmark::State& state) {
    const std::string& path = SourceFile();
    for (auto _ : state) {
        CRasterImage image;
        if (!image.Load(path.c_str(), FORMAT_GIF)) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(image.m_pDib);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_GiflibDecode(benchmark::State& state) {
    const std::string& path = SourceFile();
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        if (gif == nullptr) {
            state.SkipWithError("giflib open failed");
            break;
        }
        std::vector<GifPixelType> pixels;
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        // Goes false at the first failed call and ends the loops. The file is still closed before
        // the failure is reported.
        bool ok = true;
        while (ok && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
            if (type == IMAGE_DESC_RECORD_TYPE) {
                ok = DGifGetImageDesc(gif) == GIF_OK;
                const int w = gif->Image.Width;
                const int h = gif->Image.Height;
                pixels.assign(size_t(w) * size_t(h), 0);
                for (int y = 0; ok && y < h; ++y) {
                    ok = DGifGetLine(gif, pixels.data() + size_t(y) * size_t(w), w) == GIF_OK;
                }
            } else if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* ext = nullptr;
                ok = DGifGetExtension(gif, &code, &ext) == GIF_OK;
                // An extension is a chain of sub-blocks ended by a null pointer. It has to be read
                // to its end, or the next record type would be read from the middle of it.
                while (ok && ext != nullptr) {
                    ok = DGifGetExtensionNext(gif, &ext) == GIF_OK;
                }
            }
        }
        DGifCloseFile(gif, &error);
        if (!ok) {
            state.SkipWithError("giflib decode failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_GifEncode(benchmark::State& state) {
    CRasterImage& image = SourceImage();
    const std::string path = TempPath("imgconv-bench-ours.gif");
    for (auto _ : state) {
        if (!image.Save(path.c_str(), FORMAT_GIF)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    // The size of the file from the last pass, to be read beside the same counter in
    // BM_GiflibEncode: a faster encoder may simply compress less.
    state.counters["bytes"] = double(std::filesystem::file_size(path));
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// Writes the pixels and palette of SourceImage through giflib. The palette is converted once,
// before the loop, by member name because GifColorType starts with red and RGBQUAD with blue.
void BM_GiflibEncode(benchmark::State& state) {
    const CRasterImage& image = SourceImage();
    const std::string path = TempPath("imgconv-bench-giflib.gif");
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD q = image.GetPalette()[i];
        colours[size_t(i)] = GifColorType{q.rgbRed, q.rgbGreen, q.rgbBlue};
    }
    for (auto _ : state) {
        int error = 0;
        GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
        ColorMapObject* map = GifMakeMapObject(256, colours.data());
        // The chain stops at the first failure, so giflib is not called with a null file or map.
        // The screen description has to come before the image description.
        bool ok = gif != nullptr && map != nullptr &&
                  EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map) == GIF_OK &&
                  EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr) == GIF_OK;
        // Top row first, from the bottom-up block.
        for (int y = kSide - 1; ok && y >= 0; --y) {
            ok = EGifPutLine(gif, image.m_info.pBits + int64_t{y} * image.m_info.rowBytes, kSide) ==
                 GIF_OK;
        }
        if (gif != nullptr) {
            // Closing comes first in the expression so that it happens even after a failed line.
            // It also writes the end of the file, so a failed close counts as a failed encode.
            ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
        }
        // Giflib keeps its own copy of the map, so this one is freed in each pass.
        GifFreeMapObject(map);
        if (!ok) {
            state.SkipWithError("giflib encode failed");
            break;
        }
    }
    state.counters["bytes"] = double(std::filesystem::file_size(path));
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

}  // namespace

BENCHMARK(BM_GifDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibEncode)->Unit(benchmark::kMillisecond);
