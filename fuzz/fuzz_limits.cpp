// The fuzz programs run with the default decode limit, which refuses any
// picture above 256 megapixels before a block is made. The allocation cap sits
// well above the largest block the limit lets through (256 megapixels of 24
// bits, 768 MiB), so an over-limit size is refused by the decoders and never
// hidden by the harness; anything bigger is a fault to report.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
