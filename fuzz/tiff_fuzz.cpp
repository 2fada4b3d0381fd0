// The TIFF reader on arbitrary bytes, with the plan of fuzz_decode.h. libtiff
// opens files by name, so the file goes through a temporary file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "codecs/tiff.h"
#include "fuzz/fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPlan plan;
    const size_t fileBytes = TakePlan(data, size, &plan);
    char path[] = "/tmp/imgconv-tiff-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return 0;
    }
    const bool written = write(fd, data, fileBytes) == static_cast<ssize_t>(fileBytes);
    close(fd);
    if (written) {
        CRasterImageTIF image;
        if (image.LoadFile(path, OptionsOf(plan))) {
            AfterLoad(image, plan);
        }
    }
    unlink(path);
    return 0;
}
