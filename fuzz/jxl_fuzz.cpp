// The JPEG XL decoder on arbitrary bytes.
#include <cstdint>

#include "codecs/jxl.h"
#include "fuzz/fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzDecode<CRasterImageJXL>(data, size);
}
