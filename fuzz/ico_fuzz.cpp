// The ICO decoder on arbitrary bytes; a decoded image is written out again,
// which walks every byte of the block the decoder laid out.
#include <cstdint>

#include "codecs/ico.h"
#include "fuzz/fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* stream = OpenBytes(data, size);
    if (stream == nullptr) {
        return 0;
    }
    CRasterImageICO image;
    if (image.Decode(stream)) {
        image.SaveFile("/dev/null");
    }
    return 0;
}
