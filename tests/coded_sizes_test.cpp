// The sizes HEVC parameter sets and AV1 sequence headers state, read from
// streams built field by field: escaped bytes, sub-layers, full AV1 headers
// with timing and decoder models, and the unit walks around them.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/coded_sizes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Fields written first bit first; Bytes() pads the last byte with zeros.
class BitWriter {
public:
    // A count above 64 writes zeros before the value's 64 bits.
    void Bits(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            m_bits.push_back(i < 64 && ((value >> i) & 1) != 0);
        }
    }
    // Exp-Golomb, as HEVC codes ue(v).
    void Golomb(uint64_t value) {
        int length = 0;
        while ((value + 1) >> (length + 1) != 0) {
            ++length;
        }
        Bits(0, length);
        Bits(value + 1, length + 1);
    }
    Bytes Out() const {
        Bytes out((m_bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < m_bits.size(); ++i) {
            out[i / 8] |= uint8_t(m_bits[i] ? 0x80 >> (i % 8) : 0);
        }
        return out;
    }

private:
    std::vector<bool> m_bits;
};

// An HEVC sequence parameter set NAL unit with its emulation prevention
// bytes; `subLayers` sub-layers, the first with a profile and a level.
Bytes HevcParameterSet(uint32_t width, uint32_t height, int subLayers, int chromaFormat) {
    BitWriter w;
    w.Bits(0, 4);
    w.Bits(uint64_t(subLayers), 3);
    w.Bits(1, 1);
    w.Bits(0x01, 8);  // general profile space, tier and profile 1
    w.Bits(0, 80);    // compatibility and constraint flags: long runs of zeros
    w.Bits(93, 8);
    for (int i = 0; i < subLayers; ++i) {
        w.Bits(i == 0 ? 1 : 0, 1);
        w.Bits(i == 0 ? 1 : 0, 1);
    }
    if (subLayers > 0) {
        w.Bits(0, 2 * (8 - subLayers));
        w.Bits(0, 88 + 8);
    }
    w.Golomb(0);
    w.Golomb(uint64_t(chromaFormat));
    if (chromaFormat == 3) {
        w.Bits(0, 1);
    }
    w.Golomb(width);
    w.Golomb(height);
    w.Bits(1, 1);
    Bytes nal = {0x42, 0x01};  // type 33
    int zeros = 0;
    for (const uint8_t byte : w.Out()) {
        if (zeros >= 2 && byte <= 3) {
            nal.push_back(3);
            zeros = 0;
        }
        nal.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return nal;
}

Bytes WithLengths(std::initializer_list<Bytes> units) {
    Bytes out;
    for (const Bytes& unit : units) {
        for (int i = 3; i >= 0; --i) {
            out.push_back(uint8_t(unit.size() >> (8 * i)));
        }
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// A full AV1 sequence header: timing with a fixed picture interval, a
// decoder model, and two operating points, the second of a level above 7
// with its own model and display delay.
Bytes Av1FullHeader(uint32_t width, uint32_t height) {
    BitWriter w;
    w.Bits(0, 3);
    w.Bits(0, 1);
    w.Bits(0, 1);
    w.Bits(1, 1);  // timing info
    w.Bits(1001, 32);
    w.Bits(60000, 32);
    w.Bits(1, 1);
    w.Bits(0b00101, 5);  // num_ticks_per_picture_minus_1 = 4, as uvlc
    w.Bits(1, 1);        // decoder model
    w.Bits(9, 5);        // delays of 10 bits
    w.Bits(1, 32);
    w.Bits(31, 5);
    w.Bits(31, 5);
    w.Bits(1, 1);  // initial display delay present
    w.Bits(1, 5);  // two operating points
    w.Bits(0x101, 12);
    w.Bits(4, 5);
    w.Bits(0, 1);
    w.Bits(0, 1);
    w.Bits(0x103, 12);
    w.Bits(9, 5);
    w.Bits(1, 1);  // tier
    w.Bits(1, 1);
    w.Bits(700, 10);
    w.Bits(300, 10);
    w.Bits(1, 1);
    w.Bits(1, 1);
    w.Bits(9, 4);
    w.Bits(15, 4);  // 16-bit width
    w.Bits(11, 4);  // 12-bit height
    w.Bits(width - 1, 16);
    w.Bits(height - 1, 12);
    return w.Out();
}

// An OBU of `type` with a size field; `extension` adds the extension byte.
Bytes Obu(int type, const Bytes& payload, bool extension = false) {
    Bytes out = {uint8_t(type << 3 | (extension ? 4 : 0) | 2)};
    if (extension) {
        out.push_back(0x28);
    }
    size_t size = payload.size();
    do {
        out.push_back(uint8_t((size & 0x7f) | (size > 0x7f ? 0x80 : 0)));
        size >>= 7;
    } while (size != 0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

TEST(CodedSizes, ReadsTheLargestStatedSize) {
    const Bytes hevcLarge = HevcParameterSet(4032, 3024, 2, 3);
    const Bytes hevcSmall = HevcParameterSet(640, 480, 0, 1);
    const Bytes av1 = Av1FullHeader(40000, 3000);
    const Bytes padding = Obu(15, Bytes(200, 0xAA), true);  // a two-byte size field
    // A last OBU without a size field runs to the end.
    Bytes bare = {uint8_t(1 << 3)};
    const Bytes small = Av1FullHeader(100, 50);
    bare.insert(bare.end(), small.begin(), small.end());
    struct Case {
        const char* what;
        bool av1;
        Bytes stream;
        uint32_t width, height;
        uint32_t chromaFormat;  // the largest of any picture; AV1's counted as 4:4:4
    };
    const Case cases[] = {
        {"escaped parameter sets", false, WithLengths({hevcSmall, hevcLarge, {0x40, 0x01}}), 4032,
         3024, 3},
        {"a smaller picture's larger chroma format", false,
         WithLengths({HevcParameterSet(320, 240, 0, 2), HevcParameterSet(4000, 3000, 1, 1)}), 4000,
         3000, 2},
        {"a length past the end stops the walk", false,
         Join({WithLengths({hevcSmall}), Bytes{0, 0, 1, 0, 0x42}}), 640, 480, 1},
        {"full sequence header among other OBUs", true,
         Join({Obu(2, {}), padding, Obu(1, av1, true), bare}), 40000, 3000, 3},
        {"an OBU longer than the data stops the walk", true,
         Join({Obu(1, small), Bytes{0x0A, 0x80, 0x01}}), 100, 50, 3},
    };
    for (const Case& c : cases) {
        CodedSize largest;
        largest.chromaFormat = 0;
        const bool read = c.av1 ? ScanAv1Units(c.stream.data(), c.stream.size(), &largest)
                                : ScanHevcUnits(c.stream.data(), c.stream.size(), &largest);
        EXPECT_TRUE(read) << c.what;
        EXPECT_EQ(largest.width, c.width) << c.what;
        EXPECT_EQ(largest.height, c.height) << c.what;
        EXPECT_EQ(largest.chromaFormat, c.chromaFormat) << c.what;
    }
}

TEST(CodedSizes, AHeaderCutOffBeforeItsSizeIsRefused) {
    Bytes av1 = Av1FullHeader(400, 300);
    av1.resize(av1.size() - 3);
    Bytes hevc = HevcParameterSet(400, 300, 1, 1);
    hevc.resize(hevc.size() - 3);
    CodedSize largest;
    const Bytes obu = Obu(1, av1);
    EXPECT_FALSE(ScanAv1Units(obu.data(), obu.size(), &largest));
    const Bytes nal = WithLengths({hevc});
    EXPECT_FALSE(ScanHevcUnits(nal.data(), nal.size(), &largest));
}

}  // namespace
