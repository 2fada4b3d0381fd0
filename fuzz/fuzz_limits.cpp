// A header may claim a block of up to 4 GiB, which the decoders allocate
// lazily and touch only as far as the file fills it. Under AddressSanitizer
// such a block still costs its whole shadow (512 MiB, seconds of work), so
// the fuzz programs treat blocks over 512 MiB as a failed allocation, a path
// every decoder handles.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=512";
}
