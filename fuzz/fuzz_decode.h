// What every fuzz target shares: the input bytes as a read-only stream for a
// decoder's Decode entry point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The bytes as a FILE opened for reading; null when the C library refuses
// (an empty input, for one).
inline FILE* OpenBytes(const uint8_t* data, size_t size) {
    // "rb" never writes through the buffer, so dropping const is safe.
    return size == 0 ? nullptr : fmemopen(const_cast<uint8_t*>(data), size, "rb");
}
