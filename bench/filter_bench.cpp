// Fits one JPEG photograph into a box with each candidate resampler and writes
// each result as a PPM file beside the time it took (best of three runs), so
// that bench/filter_bench.sh can compare them with a reference made elsewhere.
//
//   filter_bench PHOTO.jpg OUT_DIR [WIDTH HEIGHT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}
#include <pixman.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#include "convert/fit_image.h"
#include "convert/load_source.h"
#include "image/dib_surface.h"
#include "image/raster_image.h"
#include "image/resample.h"

namespace {

// Tightly packed blue-green-red rows, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    // Holds width * height * 3 bytes with no row padding. Pixel (x, y) starts at (y * width + x) *
    // 3, so in a picture 800 wide pixel (2, 1) starts at byte 2406.
    std::vector<uint8_t> bgr;
};

// Reads three bytes a pixel, so the image must be 24-bit. The image keeps its bottom row first and
// steps by rowBytes, so with 600 rows the top row of the picture comes from stored row 599, and
// padding is left behind.
Picture FromImage(const CRasterImage& image) {
    Picture picture{image.m_header.biWidth, image.m_header.biHeight, {}};
    picture.bgr.resize(size_t(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row =
            image.m_info.pBits + int64_t(picture.height - 1 - y) * image.m_info.rowBytes;
        std::copy(row, row + picture.width * 3, picture.bgr.data() + size_t(y) * picture.width * 3);
    }
    return picture;
}

// The binary PPM format wants red first, so each pixel is turned round before writing. A file that
// can't be opened ends the program. The output folder is not created here and must exist.
void WritePpm(const Picture& picture, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(file, "P6\n%d %d\n255\n", picture.width, picture.height);
    std::vector<uint8_t> rgb(picture.bgr.size());
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = picture.bgr[i + 2];
        rgb[i + 1] = picture.bgr[i + 1];
        rgb[i + 2] = picture.bgr[i];
    }
    std::fwrite(rgb.data(), 1, rgb.size(), file);
    std::fclose(file);
}

// Uses the project's own Draw as the baseline. The surface, the drawing and the copy back into a
// Picture all count towards the measured time.
Picture Nearest(CRasterImage& image, int width, int height) {
    CDibSurface surface(width, height);
    image.Draw(surface.GetContext(), 0, 0, width, height);
    CRasterImage result(surface.GetBitmap());
    return FromImage(result);
}

// Each channel as its own grey plane: no colour conversion inside swscale.
Picture SwsPlanes(const Picture& in, int width, int height, int flags) {
    Picture out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    // This format orders its planes green, blue, red. The loop below fills planesIn in that order
    // and the last loop reads planesOut the same way, so the three places must change together.
    SwsContext* context = sws_getContext(in.width, in.height, AV_PIX_FMT_GBRP, width, height,
                                         AV_PIX_FMT_GBRP, flags, nullptr, nullptr, nullptr);
    std::vector<uint8_t> planesIn(in.bgr.size());
    std::vector<uint8_t> planesOut(out.bgr.size());
    const size_t inPlane = size_t(in.width) * in.height;
    const size_t outPlane = size_t(width) * height;
    for (size_t i = 0; i < inPlane; ++i) {
        planesIn[i] = in.bgr[3 * i + 1];                // G
        planesIn[inPlane + i] = in.bgr[3 * i];          // B
        planesIn[2 * inPlane + i] = in.bgr[3 * i + 2];  // R
    }
    const uint8_t* src[3] = {planesIn.data(), planesIn.data() + inPlane,
                             planesIn.data() + 2 * inPlane};
    uint8_t* dst[3] = {planesOut.data(), planesOut.data() + outPlane,
                       planesOut.data() + 2 * outPlane};
    // One byte a sample and no padding, so a plane's stride is simply its width.
    const int srcStride[3] = {in.width, in.width, in.width};
    const int dstStride[3] = {width, width, width};
    sws_scale(context, src, srcStride, 0, in.height, dst, dstStride);
    sws_freeContext(context);
    for (size_t i = 0; i < outPlane; ++i) {
        out.bgr[3 * i + 1] = planesOut[i];
        out.bgr[3 * i] = planesOut[outPlane + i];
        out.bgr[3 * i + 2] = planesOut[2 * outPlane + i];
    }
    return out;
}

// The counterpart of SwsPlanes: swscale gets the interleaved pixels as they are, which saves the
// two copying loops but leaves the handling of the channels to the library. A row is width * 3
// bytes, 2400 for a width of 800.
Picture SwsPacked(const Picture& in, int width, int height, int flags) {
    Picture out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    SwsContext* context = sws_getContext(in.width, in.height, AV_PIX_FMT_BGR24, width, height,
                                         AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr);
    const uint8_t* src[1] = {in.bgr.data()};
    uint8_t* dst[1] = {out.bgr.data()};
    const int srcStride[1] = {in.width * 3};
    const int dstStride[1] = {width * 3};
    sws_scale(context, src, srcStride, 0, in.height, dst, dstStride);
    sws_freeContext(context);
    return out;
}

Picture Pixman(const Picture& in, int width, int height, pixman_kernel_t kernel) {
    std::vector<uint32_t> src(size_t(in.width) * in.height);
    // Packs each pixel into one 32-bit word. Blue 0x10, green 0x20, red 0x30 become 0xFF302010.
    // The format ignores the top byte.
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = 0xFF000000u | (uint32_t(in.bgr[3 * i + 2]) << 16) |
                 (uint32_t(in.bgr[3 * i + 1]) << 8) | in.bgr[3 * i];
    }
    std::vector<uint32_t> dst(size_t(width) * height);
    pixman_image_t* source =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, in.width, in.height, src.data(), in.width * 4);
    pixman_image_t* target =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, dst.data(), width * 4);
    // Pixman's transform leads from target coordinates back to source ones, so the factor is
    // source over target: 4000 pixels fitted into 800 give 5, not 0.2.
    const double sx = double(in.width) / width;
    const double sy = double(in.height) / height;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(source, &transform);
    int count = 0;
    // The same factors stretch the kernel, so that a shrink averages over enough source pixels.
    // The impulse kernels leave the reconstruction step out and let the chosen kernel do the
    // sampling. The two 4s are subsample bits, which give 16 kernel positions on each axis.
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &count, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), PIXMAN_KERNEL_IMPULSE,
        PIXMAN_KERNEL_IMPULSE, kernel, kernel, 4, 4);
    pixman_image_set_filter(source, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    // Repeats the edge pixels outwards. Without it the kernel would take in empty pixels beyond
    // the border and darken the edges.
    pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, width,
                             height);
    // The parameter table belongs to the caller. The pixel buffers are vectors of this function,
    // so releasing the two images does not free them.
    free(params);
    pixman_image_unref(source);
    pixman_image_unref(target);
    Picture out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (size_t i = 0; i < dst.size(); ++i) {
        out.bgr[3 * i] = uint8_t(dst[i]);
        out.bgr[3 * i + 1] = uint8_t(dst[i] >> 8);
        out.bgr[3 * i + 2] = uint8_t(dst[i] >> 16);
    }
    return out;
}

// A stride of 0 tells stb that rows are tightly packed. The linear colour space makes it filter
// the byte values as they stand, with no sRGB conversion before or after.
Picture Stb(const Picture& in, int width, int height, stbir_filter filter) {
    Picture out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    stbir_resize_uint8_generic(in.bgr.data(), in.width, in.height, 0, out.bgr.data(), width, height,
                               0, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, filter,
                               STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

// The project's own smooth fit, with the JPEG decoder's shrink or without.
Picture Project(const std::string& path, int boxWidth, int boxHeight, bool preShrink) {
    ConvertSettings settings{};
    ConvertJob job{};
    job.settings = &settings;
    job.sourceFile = path;
    job.format = FORMAT_JPG;
    settings.resize = true;
    settings.width = boxWidth;
    settings.height = boxHeight;
    // This flag reaches LoadSource through the job. ResampleInto does not get the settings, so
    // both variants share the same final resampling.
    settings.extras.smoothFilter = preShrink;
    CRasterImage image;
    FittedSize source{};
    FittedSize fitted{};
    // The order matters, since FitToSize works on the size that LoadSource fills in. That size is
    // used instead of the image's header, which is smaller when the decoder has already shrunk the
    // picture.
    if (!LoadSource(job, RunOptions{}, &image, &source) ||
        !FitToSize(source.width, source.height, boxWidth, boxHeight, &fitted)) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        std::exit(1);
    }
    CDibSurface surface(fitted.width, fitted.height);
    ResampleInto(image, surface.GetBits(), surface.GetRowBytes(), fitted.width, fitted.height);
    CRasterImage result(surface.GetBitmap());
    return FromImage(result);
}

// Keeps the shortest of three runs, since other load on the machine can lengthen a run but hardly
// shorten it. The starting value is far above any real time, so the first run replaces it.
double BestMs(const std::function<void()>& run) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s PHOTO.jpg OUT_DIR [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const std::string out = argv[2];
    const int boxWidth = argc == 5 ? std::atoi(argv[3]) : 800;
    const int boxHeight = argc == 5 ? std::atoi(argv[4]) : 600;
    CRasterImage image;
    // Loads three times into the same object and keeps the last result for the methods below. The
    // return value is not looked at here; the check that follows tests the image itself.
    double loadMs = BestMs([&] { image.Load(path.c_str(), FORMAT_JPG); });
    // The depth matters as much as the load: FromImage takes three bytes a pixel and would run
    // past the rows of an 8-bit grey image.
    if (!image.IsValid() || image.m_header.biBitCount != 24) {
        std::fprintf(stderr, "%s: not a colour JPEG\n", path.c_str());
        return 1;
    }
    FittedSize fitted{};
    FitToSize(image.m_header.biWidth, image.m_header.biHeight, boxWidth, boxHeight, &fitted);
    const int w = fitted.width;
    const int h = fitted.height;
    const Picture picture = FromImage(image);
    std::printf("size %dx%d %dx%d\n", image.m_header.biWidth, image.m_header.biHeight, w, h);
    std::printf("load-full %.1f\n", loadMs);

    // Shared by all the swscale rows, so they differ in kernel and pixel layout but not in
    // rounding or chroma handling.
    const int swsExact = SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
    // The lambdas hold references to locals of main, such as image, picture and path, so a Method
    // must not outlive them.
    struct Method {
        const char* name;
        std::function<Picture()> run;
    };
    const std::vector<Method> methods = {
        {"nearest", [&] { return Nearest(image, w, h); }},
        {"sws-lanczos-gbrp", [&] { return SwsPlanes(picture, w, h, SWS_LANCZOS | swsExact); }},
        {"sws-area-gbrp", [&] { return SwsPlanes(picture, w, h, SWS_AREA | swsExact); }},
        {"sws-bicubic-gbrp", [&] { return SwsPlanes(picture, w, h, SWS_BICUBIC | swsExact); }},
        {"sws-lanczos-bgr24", [&] { return SwsPacked(picture, w, h, SWS_LANCZOS | swsExact); }},
        {"pixman-lanczos3", [&] { return Pixman(picture, w, h, PIXMAN_KERNEL_LANCZOS3); }},
        {"stb-catmullrom", [&] { return Stb(picture, w, h, STBIR_FILTER_CATMULLROM); }},
        {"stb-mitchell", [&] { return Stb(picture, w, h, STBIR_FILTER_MITCHELL); }},
        // These two include the JPEG decode, the others start from decoded pixels.
        {"project-full", [&] { return Project(path, boxWidth, boxHeight, false); }},
        {"project-preshrink", [&] { return Project(path, boxWidth, boxHeight, true); }},
    };
    for (const Method& method : methods) {
        Picture result;
        // The timed call includes moving the picture into result, while writing the PPM stays
        // outside. Result holds the third run. To set a row that starts from decoded pixels beside
        // the two project rows, add the load-full time to it.
        const double ms = BestMs([&] { result = method.run(); });
        WritePpm(result, out + "/" + method.name + ".ppm");
        std::printf("%s %.1f\n", method.name, ms);
    }
    return 0;
}
