/*
 * Finds the largest picture size stated by a run of HEVC or AV1 units. A scan walks the units by
 * their stated lengths, hands those that carry a sequence header to a bit-level parser and merges
 * each parsed size into the caller's running maximum. The parsers step through the fields ahead of
 * the size only to arrive at the right bit, so a wrong field width there shifts the values read
 * after it. They test for reads past the end after the last field. True means the walk ended, also
 * at a cut-off unit; false means a header ran out before its size.
 */
#include "codecs/coded_sizes.h"

#include <algorithm>
#include <vector>

#include "codecs/span_reader.h"

namespace {

// Bits of a coded stream, first bit first; reads past the end give zeros and
// set `overrun`.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint64_t Bits(int count) {
        uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            // The highest bit of a byte comes first: m_bit 10 is byte 1, shifted down by 5.
            const size_t at = m_bit / 8;
            uint64_t bit = 0;
            if (at < m_size) {
                bit = (m_data[at] >> (7 - m_bit % 8)) & 1;
            } else {
                overrun = true;
            }
            value = value << 1 | bit;
            ++m_bit;
        }
        return value;
    }

    // Exp-Golomb: a value of up to 32 bits after as many zeros.
    uint64_t Golomb() {
        int zeros = 0;
        // The zeros up to the first 1 bit say how many value bits follow: 00101 has two zeros, so
        // the result is 4 - 1 + 1 = 4. The limit of 32 zeros also keeps the shift below 64.
        while (Bits(1) == 0 && !overrun) {
            if (++zeros > 32) {
                overrun = true;
                return 0;
            }
        }
        return (uint64_t{1} << zeros) - 1 + Bits(zeros);
    }

    bool overrun = false;

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_bit = 0;
};

// The picture size an HEVC sequence parameter set (a NAL unit, header
// included) states; the decoder lays its pictures out at that size.
bool HevcPictureSize(const uint8_t* nal, size_t size, CodedSize* picture) {
    // Emulation prevention: 0x000003 carries 0x0000.
    // The fields up to the size lie well within the first 256 bytes.
    std::vector<uint8_t> payload;
    // Starts at 2 to pass over the two-byte NAL header.
    for (size_t i = 2; i < size && payload.size() < 256; ++i) {
        if (nal[i] == 3 && payload.size() >= 2 && payload[payload.size() - 1] == 0 &&
            payload[payload.size() - 2] == 0) {
            continue;
        }
        payload.push_back(nal[i]);
    }
    BitReader in(payload.data(), payload.size());
    in.Bits(4);
    const int subLayers = int(in.Bits(3));
    in.Bits(1);
    // A count above 64 is fine for skipping, as the older bits just shift out of the ignored
    // result.
    in.Bits(96);  // the general profile, tier and level
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profilePresent[i] = in.Bits(1) != 0;
        levelPresent[i] = in.Bits(1) != 0;
    }
    if (subLayers > 0) {
        // The flag pairs are padded to eight pairs: 2 sub-layers use 4 bits and leave 12 to skip.
        // The 3-bit count is at most 7, so the arrays of 8 hold it.
        in.Bits(2 * (8 - subLayers));
    }
    for (int i = 0; i < subLayers; ++i) {
        in.Bits((profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0));
    }
    in.Golomb();
    const uint64_t chromaFormat = in.Golomb();
    // Only this format has one more flag before the width.
    if (chromaFormat == 3) {
        in.Bits(1);
    }
    const uint64_t width = in.Golomb();
    const uint64_t height = in.Golomb();
    if (in.overrun) {
        return false;
    }
    // Golomb can return up to 2^33 - 2, which a bare cast would wrap to a small size.
    picture->width = uint32_t(std::min<uint64_t>(width, UINT32_MAX));
    picture->height = uint32_t(std::min<uint64_t>(height, UINT32_MAX));
    picture->chromaFormat = uint32_t(std::min<uint64_t>(chromaFormat, 3));
    return true;
}

// The largest frame an AV1 sequence header OBU's payload allows.
bool Av1FrameSize(const uint8_t* payload, size_t size, CodedSize* frame) {
    BitReader in(payload, size);
    in.Bits(3);
    in.Bits(1);
    if (in.Bits(1) != 0) {
        in.Bits(5);  // reduced still picture header: one level
    } else {
        bool decoderModel = false;
        int delayBits = 0;
        if (in.Bits(1) != 0) {
            in.Bits(64);
            if (in.Bits(1) != 0) {
                int zeros = 0;
                // A variable-length number: its zeros are counted, then as many value bits are
                // skipped. At 32 zeros no value bits are taken.
                while (in.Bits(1) == 0 && !in.overrun && zeros < 32) {
                    ++zeros;
                }
                in.Bits(zeros < 32 ? zeros : 0);
            }
            decoderModel = in.Bits(1) != 0;
            if (decoderModel) {
                delayBits = int(in.Bits(5)) + 1;
                in.Bits(32 + 5 + 5);
            }
        }
        const bool displayDelay = in.Bits(1) != 0;
        const int points = int(in.Bits(5)) + 1;
        for (int i = 0; i < points && !in.overrun; ++i) {
            in.Bits(12);
            // Levels above 7 are followed by a tier bit.
            if (in.Bits(5) > 7) {
                in.Bits(1);
            }
            if (decoderModel && in.Bits(1) != 0) {
                // Two delays of delayBits each, then one flag.
                in.Bits(2 * delayBits + 1);
            }
            if (displayDelay && in.Bits(1) != 0) {
                in.Bits(4);
            }
        }
    }
    // The header states how wide its size fields are, and sizes are stored less one: a field of 10
    // means 11 bits, and 1919 in them means 1920.
    const int widthBits = int(in.Bits(4)) + 1;
    const int heightBits = int(in.Bits(4)) + 1;
    const uint64_t width = in.Bits(widthBits) + 1;
    const uint64_t height = in.Bits(heightBits) + 1;
    if (in.overrun) {
        return false;
    }
    frame->width = uint32_t(width);
    frame->height = uint32_t(height);
    return true;
}

}  // namespace

// The format is worked out before the copy, which would overwrite it. Area is compared in 64 bits,
// since 65536 x 65536 is 0 in 32. On equal areas the earlier sides stay. A largest that begins
// with the default format 3 keeps at least 3.
void KeepLarger(const CodedSize& size, CodedSize* largest) {
    const uint32_t chromaFormat = std::max(size.chromaFormat, largest->chromaFormat);
    if (uint64_t{size.width} * size.height > uint64_t{largest->width} * largest->height) {
        *largest = size;
    }
    largest->chromaFormat = chromaFormat;
}

bool NoteHevcUnit(const uint8_t* nal, size_t length, CodedSize* largest) {
    constexpr int kSequenceParameterSet = 33;
    // The type sits in bits 1 to 6 of the first byte: 0x42 gives 33.
    if (length < 2 || (nal[0] >> 1 & 0x3f) != kSequenceParameterSet) {
        return true;
    }
    CodedSize picture;
    if (!HevcPictureSize(nal, length, &picture)) {
        return false;
    }
    KeepLarger(picture, largest);
    return true;
}

bool ScanHevcUnits(const uint8_t* data, size_t size, CodedSize* largest) {
    SpanReader in(data, size);
    uint64_t length = 0;
    while (in.Left() > 0) {
        if (!in.Read(4, &length) || length > in.Left()) {
            return true;  // the decoder stops there too
        }
        if (!NoteHevcUnit(in.Here(), size_t(length), largest)) {
            return false;
        }
        in.Skip(length);
    }
    return true;
}

bool ScanAv1Units(const uint8_t* data, size_t size, CodedSize* largest) {
    SpanReader in(data, size);
    uint64_t header = 0;
    while (in.Read(1, &header)) {
        uint64_t extension = 0;
        // Bit 2 of the header announces an extension byte, bit 1 a length, and bits 3 to 6 hold
        // the type: 0x0A is a sequence header with a length and no extension.
        if ((header & 4) != 0 && !in.Read(1, &extension)) {
            return true;
        }
        // A unit without a length takes the rest of the data.
        uint64_t length = in.Left();
        if ((header & 2) != 0) {
            // LEB128, at most 8 bytes.
            length = 0;
            uint64_t byte = 0x80;
            for (int i = 0; i < 8 && (byte & 0x80) != 0; ++i) {
                if (!in.Read(1, &byte)) {
                    return true;
                }
                // Low groups come first: 0x85 0x01 is 5 + 128 = 133. Eight groups of 7 bits fit in
                // 64.
                length |= (byte & 0x7f) << (7 * i);
            }
        }
        if (length > in.Left()) {
            return true;
        }
        constexpr uint64_t kSequenceHeader = 1;
        CodedSize frame;
        if ((header >> 3 & 15) == kSequenceHeader) {
            if (!Av1FrameSize(in.Here(), size_t(length), &frame)) {
                return false;
            }
            KeepLarger(frame, largest);
        }
        in.Skip(length);
    }
    return true;
}
