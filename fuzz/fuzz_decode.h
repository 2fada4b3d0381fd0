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

// Pictures up to this size are written back. A few bytes can claim a frame
// of hundreds of megapixels that the decoder lays out blank in no time;
// encoding all of it would only time the encoder, not test the decoder.
constexpr uint64_t kWriteBackPixels = uint64_t{16} << 20;

// Writes a decoded image out again, which walks every byte of the block the
// decoder laid out.
template <class Codec>
void WriteBack(Codec& image) {
    const uint64_t pixels = uint64_t(image.m_header.biWidth) * uint64_t(image.m_header.biHeight);
    if (pixels <= kWriteBackPixels) {
        image.SaveFile("/dev/null");
    }
}

// Decodes the bytes with one codec and writes a decoded image back. The
// older formats are asked for: without them a decoder only refuses sooner.
template <class Codec>
int FuzzDecode(const uint8_t* data, size_t size) {
    FILE* stream = OpenBytes(data, size);
    if (stream == nullptr) {
        return 0;
    }
    Codec image;
    image.m_info.loadHints.allFormats = true;
    if (image.Decode(stream)) {
        WriteBack(image);
    }
    return 0;
}
