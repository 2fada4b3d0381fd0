// The libraries alone: what converting a tree of JPEG files costs when done
// straight on libjpeg-turbo and libpng, with none of imgconv's engine. It is
// the floor bench/photo_bench.sh measures imgconv against.
//
//   yardstick --to=png|jpeg|bmp [--jobs=N] SOURCE_FOLDER RESULT_FOLDER
//
//   png   fitted into 800x600, nearest neighbour, PNG with libpng's defaults
//   jpeg  fitted into 1024x1024 and centred on a white 1024x1024, quality 75
//   bmp   the same size, 24-bit BMP
//
// Sizes and sampled pixels follow imgconv's rules, so the results hold the
// same pixels. Each of N threads takes the next file. Rows are sampled as they
// are decoded: no full-size copy of a fitted image is ever kept.
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class Target { kPng, kJpeg, kBmp };

struct Task {
    fs::path source;
    fs::path result;
};

struct JpegError {
    jpeg_error_mgr pub;  // first: the library passes a pointer to it
    std::jmp_buf jump;
};

void JpegFail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

// imgconv's fit: width first, then height if still too tall, each floored.
void Fit(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight, int32_t* fitW,
         int32_t* fitH) {
    double w = width;
    double h = height;
    if (width != maxWidth) {
        const double f = 1.0 / (w / maxWidth);
        const double fitted = std::floor(w * f);
        h = std::floor(h * f);
        w = fitted;
    }
    if (h > maxHeight) {
        const double g = 1.0 / (h / maxHeight);
        const double fitted = std::floor(w * g);
        h = std::floor(h * g);
        w = fitted;
    }
    *fitW = static_cast<int32_t>(w);
    *fitH = static_cast<int32_t>(h);
}

// The source pixel at the centre of destination pixel d, as imgconv samples.
int32_t CentreSource(int64_t d, int64_t size, int64_t sourceSize) {
    return static_cast<int32_t>((uint64_t(2 * d + 1) * uint64_t(sourceSize)) / uint64_t(2 * size));
}

// Pixels top row first, 3 bytes each, `stride` bytes a row.
struct Canvas {
    int32_t width = 0;
    int32_t height = 0;
    size_t stride = 0;
    std::vector<uint8_t> bytes;
    uint8_t* Row(int32_t y) { return bytes.data() + size_t(y) * stride; }
};

// Decodes `file` in `space`: row y is decoded into `rowFor(y)`, then
// `decoded(y, row)` sees it. `start(width, height)` sees the size first and
// may refuse it.
template <typename Start, typename RowFor, typename Decoded>
bool Decode(FILE* file, J_COLOR_SPACE space, Start start, RowFor rowFor, Decoded decoded) {
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JpegFail;
    error.pub.emit_message = JpegQuiet;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.num_components != 3 && cinfo.num_components != 1) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = space;
    jpeg_start_decompress(&cinfo);
    if (!start(int32_t(cinfo.output_width), int32_t(cinfo.output_height))) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const int32_t y = int32_t(cinfo.output_scanline);
        JSAMPROW row = rowFor(y);
        jpeg_read_scanlines(&cinfo, &row, 1);
        decoded(y, row);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Decodes and samples into a canvas of `boxW` x `boxH` (or the fitted size
// when not `pad`), the picture centred on white.
bool DecodeFitted(FILE* file, int32_t boxW, int32_t boxH, bool pad, Canvas* canvas) {
    int32_t fitW = 0;
    int32_t fitH = 0;
    int32_t sourceH = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t nextRow = 0;  // the next destination row still to fill
    std::vector<uint32_t> columns;
    std::vector<uint8_t> row;
    auto start = [&](int32_t width, int32_t height) {
        Fit(width, height, boxW, boxH, &fitW, &fitH);
        if (fitW <= 0 || fitH <= 0 || (pad && (fitW > boxW || fitH > boxH))) {
            return false;
        }
        sourceH = height;
        canvas->width = pad ? boxW : fitW;
        canvas->height = pad ? boxH : fitH;
        canvas->stride = size_t(canvas->width) * 3;
        canvas->bytes.assign(canvas->stride * size_t(canvas->height), pad ? 0xFF : 0);
        left = (canvas->width - fitW) / 2;
        top = (canvas->height - fitH) / 2;
        row.resize(size_t(width) * 3);
        columns.resize(size_t(fitW));
        for (int32_t x = 0; x < fitW; ++x) {
            columns[size_t(x)] = uint32_t(CentreSource(x, fitW, width)) * 3;
        }
        return true;
    };
    auto rowFor = [&](int32_t) { return row.data(); };
    auto sample = [&](int32_t y, const uint8_t* decoded) {
        while (nextRow < fitH && CentreSource(nextRow, fitH, sourceH) == y) {
            uint8_t* out = canvas->Row(top + nextRow) + size_t(left) * 3;
            for (int32_t x = 0; x < fitW; ++x) {
                std::memcpy(out + size_t(x) * 3, decoded + columns[size_t(x)], 3);
            }
            ++nextRow;
        }
    };
    return Decode(file, JCS_RGB, start, rowFor, sample);
}

bool WritePng(FILE* file, Canvas& canvas) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(canvas.width), png_uint_32(canvas.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < canvas.height; ++y) {
        png_write_row(png, canvas.Row(y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WriteJpeg(FILE* file, Canvas& canvas) {
    jpeg_compress_struct cinfo{};
    JpegError error{};
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JpegFail;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(canvas.width);
    cinfo.image_height = JDIMENSION(canvas.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = canvas.Row(int32_t(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

void PutLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        at[i] = uint8_t(value >> (8 * i));
    }
}

// Decodes blue-green-red rows straight into a bottom-up 24-bit BMP image in
// memory, then writes it with one call.
bool ConvertToBmp(FILE* in, FILE* out) {
    constexpr size_t kHeader = 54;
    std::vector<uint8_t> bmp;
    size_t stride = 0;
    int32_t height = 0;
    auto start = [&](int32_t width, int32_t h) {
        stride = (size_t(width) * 3 + 3) & ~size_t{3};
        height = h;
        const uint64_t image = uint64_t(stride) * uint64_t(h);
        if (image + kHeader > UINT32_MAX) {
            return false;
        }
        bmp.resize(kHeader + image);  // padding bytes start as zero
        uint8_t* p = bmp.data();
        p[0] = 'B';
        p[1] = 'M';
        PutLe(p + 2, uint32_t(kHeader + image), 4);
        PutLe(p + 10, uint32_t(kHeader), 4);
        PutLe(p + 14, 40, 4);
        PutLe(p + 18, uint32_t(width), 4);
        PutLe(p + 22, uint32_t(h), 4);
        PutLe(p + 26, 1, 2);
        PutLe(p + 28, 24, 2);
        PutLe(p + 34, uint32_t(image), 4);
        return true;
    };
    auto rowFor = [&](int32_t y) { return bmp.data() + kHeader + size_t(height - 1 - y) * stride; };
    auto decoded = [](int32_t, const uint8_t*) {};
    if (!Decode(in, JCS_EXT_BGR, start, rowFor, decoded)) {
        return false;
    }
    return std::fwrite(bmp.data(), 1, bmp.size(), out) == bmp.size();
}

bool Convert(const Task& task, Target target) {
    FILE* in = std::fopen(task.source.c_str(), "rb");
    if (in == nullptr) {
        return false;
    }
    bool ok = false;
    Canvas canvas;
    if (target == Target::kBmp) {
        FILE* out = std::fopen(task.result.c_str(), "wb");
        ok = out != nullptr && ConvertToBmp(in, out);
        ok = out != nullptr && std::fclose(out) == 0 && ok;
    } else {
        const bool png = target == Target::kPng;
        if (DecodeFitted(in, png ? 800 : 1024, png ? 600 : 1024, !png, &canvas)) {
            FILE* out = std::fopen(task.result.c_str(), "wb");
            ok = out != nullptr && (png ? WritePng(out, canvas) : WriteJpeg(out, canvas));
            ok = out != nullptr && std::fclose(out) == 0 && ok;
        }
    }
    std::fclose(in);
    return ok;
}

bool IsJpegName(const fs::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".jpg" || ext == ".jpeg";
}

int Usage() {
    std::fputs("usage: yardstick --to=png|jpeg|bmp [--jobs=N] SOURCE_FOLDER RESULT_FOLDER\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Target target = Target::kPng;
    bool haveTarget = false;
    int jobs = 1;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--to=png" || arg == "--to=jpeg" || arg == "--to=bmp") {
            target = arg == "--to=png" ? Target::kPng
                                       : (arg == "--to=jpeg" ? Target::kJpeg : Target::kBmp);
            haveTarget = true;
        } else if (arg.starts_with("--jobs=")) {
            jobs = std::atoi(argv[i] + 7);
        } else if (arg == "--jobs" && i + 1 < argc) {
            jobs = std::atoi(argv[++i]);
        } else if (!arg.starts_with("--")) {
            folders.emplace_back(arg);
        } else {
            return Usage();
        }
    }
    if (!haveTarget || jobs < 1 || folders.size() != 2) {
        return Usage();
    }
    const fs::path source = folders[0];
    const fs::path result = folders[1];
    const char* extension =
        target == Target::kPng ? ".png" : (target == Target::kJpeg ? ".jpg" : ".bmp");

    std::vector<Task> tasks;
    std::error_code error;
    for (fs::recursive_directory_iterator it(source, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error) && IsJpegName(it->path())) {
            fs::path out = result / fs::relative(it->path(), source);
            out.replace_extension(extension);
            fs::create_directories(out.parent_path(), error);
            tasks.push_back({it->path(), out});
        }
    }
    if (error) {
        std::fprintf(stderr, "yardstick: %s: %s\n", source.c_str(), error.message().c_str());
        return 1;
    }

    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < tasks.size();) {
            if (!Convert(tasks[i], target)) {
                std::fprintf(stderr, "yardstick: failed: %s\n", tasks[i].source.c_str());
                failed.fetch_add(1);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < jobs; ++t) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    return failed.load() == 0 ? 0 : 1;
}
