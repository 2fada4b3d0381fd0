// The sizes HEVC and AV1 streams state in their own headers, which their
// decoders lay pictures out at: the picture size of an HEVC sequence
// parameter set and the largest frame an AV1 sequence header allows. Streams
// are hostile input: a walk stops quietly where a unit's length runs past the
// data, as the decoders do, and fails only on a header cut off before its
// size.
#pragma once

#include <cstddef>
#include <cstdint>

struct CodedSize {
    uint32_t width = 0;
    uint32_t height = 0;
    // HEVC's chroma_format_idc: 0 grey, 1 4:2:0, 2 4:2:2; 3, 4:4:4, also
    // stands for a layout not read.
    uint32_t chromaFormat = 3;
};

// Keeps the larger, in pixels, of two sizes, and the larger chroma format.
void KeepLarger(const CodedSize& size, CodedSize* largest);

// Keeps the picture size of an HEVC NAL unit (header included) that is a
// sequence parameter set; other units are passed over.
bool NoteHevcUnit(const uint8_t* nal, size_t length, CodedSize* largest);

// The largest size the sequence parameter sets among NAL units with 4-byte
// lengths (as libheif hands them to the decoder) state.
bool ScanHevcUnits(const uint8_t* data, size_t size, CodedSize* largest);

// The largest frame the sequence headers among AV1 OBUs allow.
bool ScanAv1Units(const uint8_t* data, size_t size, CodedSize* largest);
