// Every decode in the seed replays runs with the default limits (256
// megapixels and 1 GiB for the decoded picture with the libraries' buffers),
// and in the libFuzzer programs with lower ones (fuzz_decode.h). An allocation
// above the default ones is a fault the limits missed, so it is reported,
// never turned into a quiet null: under AddressSanitizer as an allocation
// above its maximum size, under libFuzzer also by -malloc_limit_mb.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=0:max_allocation_size_mb=1100";
}
