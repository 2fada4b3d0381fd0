// Linked into the <name>_fuzzer programs.
#include "fuzz/fuzz_decode.h"

extern const FuzzRun kFuzzRun = FuzzRun::kLoad;
