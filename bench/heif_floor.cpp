// What libheif alone holds to decode a HEIF file's primary picture to its
// own planes, with no conversion: the floor under imgconv's HEIC reader
// (bench/photo_bench.sh). Prints the peak resident set in MB.
#include <sys/resource.h>

#include <cstdio>

#include <libheif/heif.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: heif_floor FILE.heic\n");
        return 2;
    }
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* picture = nullptr;
    if (heif_context_read_from_file(context, argv[1], nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok ||
        heif_decode_image(handle, &picture, heif_colorspace_undefined, heif_chroma_undefined,
                          nullptr)
                .code != heif_error_Ok) {
        std::fprintf(stderr, "heif_floor: cannot decode %s\n", argv[1]);
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss / 1024);
    heif_image_release(picture);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return 0;
}
