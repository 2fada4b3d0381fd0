// What every fuzz target shares: the input bytes as a read-only stream for a
// decoder's Decode entry point, and the one test each stream decoder gets.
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

// Decodes the bytes with one codec; a decoded image is written out again,
// which walks every byte of the block the decoder laid out.
template <class Codec>
int FuzzDecode(const uint8_t* data, size_t size) {
    FILE* stream = OpenBytes(data, size);
    if (stream == nullptr) {
        return 0;
    }
    Codec image;
    if (image.Decode(stream)) {
        image.SaveFile("/dev/null");
    }
    return 0;
}
