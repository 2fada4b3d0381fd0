// The camera RAW decoder (LibRaw) on arbitrary bytes.
#include <cstdint>

#include "codecs/raw.h"
#include "fuzz/fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzDecode<CRasterImageRAW>(data, size);
}
