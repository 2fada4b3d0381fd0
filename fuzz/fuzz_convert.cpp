// Linked into the <name>_convert_fuzzer programs.
#include "fuzz/fuzz_decode.h"

extern const FuzzRun kFuzzRun = FuzzRun::kConvert;
