// The TIFF reader on arbitrary bytes. libtiff opens files by name, so the
// input goes through a temporary file; a decoded image is written out again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "codecs/tiff.h"
#include "fuzz/fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char path[] = "/tmp/imgconv-tiff-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return 0;
    }
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (written) {
        CRasterImageTIF image;
        image.m_info.loadHints.allFormats = true;  // LZW and deep samples too
        if (image.LoadFile(path)) {
            WriteBack(image);
        }
    }
    unlink(path);
    return 0;
}
