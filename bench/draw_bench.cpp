// Drawing speed: a large image stretched onto a small 24-bit surface and the
// other way round. Items are destination pixels.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "image/raster_image.h"

namespace {

// Writes the pattern over the whole pixel block, row padding included. Byte i is i * 131 + 7 cut
// to eight bits, so the block starts 7, 138, 13 (269 - 256). The palette of an 8-bit or 1-bit
// image stays as Create leaves it.
void FillImage(CRasterImage& image, int32_t width, int32_t height, uint16_t depth) {
    image.Create(width, height, depth);
    for (uint32_t i = 0; i < image.m_header.biSizeImage; ++i) {
        image.m_info.pBits[i] = static_cast<uint8_t>(i * 131 + 7);
    }
}

// Source image and target surface are built before the loop, so the timed part is Draw alone.
void DrawInto(benchmark::State& state, int32_t sourceWidth, int32_t sourceHeight, uint16_t depth,
              int32_t width, int32_t height) {
    CRasterImage image;
    FillImage(image, sourceWidth, sourceHeight, depth);
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc == nullptr || bitmap == nullptr || !image.IsValid()) {
        state.SkipWithError("no surface or image");
        return;
    }
    DeleteObject(SelectObject(dc, bitmap));
    for (auto _ : state) {
        image.Draw(dc, 0, 0, width, height);
        // The two calls make the compiler assume the surface is read, so the writes to it can't be
        // dropped.
        benchmark::DoNotOptimize(bits);
        benchmark::ClobberMemory();
    }
    // A shrink counts 800 * 600 = 480,000 items a pass, the enlargement 12,000,000.
    state.SetItemsProcessed(state.iterations() * int64_t{width} * height);
    // The context goes first, because GDI does not delete a bitmap that is still selected into
    // one.
    DeleteDC(dc);
    DeleteObject(bitmap);
}

void BM_Shrink24(benchmark::State& state) {
    DrawInto(state, 4000, 3000, 24, 800, 600);
}
void BM_Shrink8(benchmark::State& state) {
    DrawInto(state, 4000, 3000, 8, 800, 600);
}
void BM_Shrink1(benchmark::State& state) {
    DrawInto(state, 4000, 3000, 1, 800, 600);
}
void BM_Enlarge24(benchmark::State& state) {
    DrawInto(state, 800, 600, 24, 4000, 3000);
}

}  // namespace

BENCHMARK(BM_Shrink24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shrink8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shrink1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Enlarge24)->Unit(benchmark::kMillisecond);
