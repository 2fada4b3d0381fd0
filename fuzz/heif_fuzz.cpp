// The HEIF decoder (HEIC files) on arbitrary bytes.
#include <cstdint>

#include "codecs/heif.h"
#include "fuzz/fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzDecode<CRasterImageHEIF>(data, size);
}
