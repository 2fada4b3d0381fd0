// GIF streams built in code for the GIF tests: codes packed at the widths a
// decoder expects, data sub-blocks, and a small file builder; plus the reverse
// (sub-blocks joined, codes unpacked) to look inside written files.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

using Rgb = std::array<uint8_t, 3>;

// Tracks the code width as a decoder does: minimum code size + 1 after a
// clear code, one bit more whenever the next free entry reaches 2^width
// (at most 12). The first code after a clear adds no entry.
class GifCodeWidth {
public:
    explicit GifCodeWidth(int minCodeSize) : m_clear(1 << minCodeSize), m_minCodeSize(minCodeSize) {
        Reset();
    }
    int width() const { return m_width; }
    void After(int code) {
        if (code == m_clear) {
            Reset();
            m_afterClear = true;
            return;
        }
        if (code == m_clear + 1) {
            return;
        }
        if (m_afterClear) {
            m_afterClear = false;
            return;
        }
        if (m_next < m_top) {
            ++m_next;
            if (m_next == m_top && m_width < 12) {
                m_top *= 2;
                ++m_width;
            }
        }
    }

private:
    void Reset() {
        m_width = m_minCodeSize + 1;
        m_next = m_clear + 2;
        m_top = 1 << m_width;
    }
    int m_clear;
    int m_minCodeSize;
    int m_width = 0;
    int m_next = 0;
    int m_top = 0;
    bool m_afterClear = false;
};

// Codes packed least significant bit first at the decoder's widths.
inline std::vector<uint8_t> PackCodes(int minCodeSize, const std::vector<int>& codes) {
    std::vector<uint8_t> out;
    GifCodeWidth width(minCodeSize);
    uint32_t accum = 0;
    int bits = 0;
    for (int code : codes) {
        accum |= uint32_t(code) << bits;
        bits += width.width();
        while (bits >= 8) {
            out.push_back(uint8_t(accum));
            accum >>= 8;
            bits -= 8;
        }
        width.After(code);
    }
    if (bits > 0) {
        out.push_back(uint8_t(accum));
    }
    return out;
}

// The inverse of PackCodes over a whole data stream.
inline std::vector<int> UnpackCodes(int minCodeSize, const std::vector<uint8_t>& data) {
    std::vector<int> codes;
    GifCodeWidth width(minCodeSize);
    uint64_t accum = 0;
    int bits = 0;
    size_t pos = 0;
    for (;;) {
        while (bits < width.width() && pos < data.size()) {
            accum |= uint64_t(data[pos++]) << bits;
            bits += 8;
        }
        if (bits < width.width()) {
            return codes;
        }
        const int code = int(accum & ((1u << width.width()) - 1));
        accum >>= width.width();
        bits -= width.width();
        codes.push_back(code);
        if (code == (1 << minCodeSize) + 1) {
            return codes;
        }
        width.After(code);
    }
}

// data as sub-blocks of at most blockSize bytes, with the zero terminator.
inline std::vector<uint8_t> SubBlocks(const std::vector<uint8_t>& data, size_t blockSize = 255) {
    std::vector<uint8_t> out;
    for (size_t pos = 0; pos < data.size(); pos += blockSize) {
        const size_t n = std::min(blockSize, data.size() - pos);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(pos), data.begin() + long(pos + n));
    }
    out.push_back(0);
    return out;
}

// A GIF stream put together piece by piece.
class GifBytes {
public:
    GifBytes& Header(int width, int height, const std::vector<Rgb>& globalTable,
                     const std::string& version = "GIF89a") {
        Append(version);
        Word(width);
        Word(height);
        m_bytes.push_back(globalTable.empty() ? 0 : uint8_t(0x80 | TableBits(globalTable)));
        m_bytes.push_back(0);
        m_bytes.push_back(0);
        Table(globalTable);
        return *this;
    }
    GifBytes& ControlExtension(uint8_t flags, int delay, uint8_t transparentIndex) {
        m_bytes.insert(m_bytes.end(), {0x21, 0xF9, 4, flags});
        Word(delay);
        m_bytes.insert(m_bytes.end(), {transparentIndex, 0});
        return *this;
    }
    GifBytes& Comment(const std::string& text) {
        m_bytes.insert(m_bytes.end(), {0x21, 0xFE});
        Raw(SubBlocks(std::vector<uint8_t>(text.begin(), text.end())));
        return *this;
    }
    // Image descriptor (with a local table when one is given), the minimum
    // code size and the packed codes as sub-blocks.
    GifBytes& Image(int width, int height, int minCodeSize, const std::vector<int>& codes,
                    bool interlaced = false, const std::vector<Rgb>& localTable = {}) {
        m_bytes.push_back(0x2C);
        Word(0);
        Word(0);
        Word(width);
        Word(height);
        uint8_t flags = interlaced ? 0x40 : 0;
        if (!localTable.empty()) {
            flags |= uint8_t(0x80 | TableBits(localTable));
        }
        m_bytes.push_back(flags);
        Table(localTable);
        m_bytes.push_back(uint8_t(minCodeSize));
        Raw(SubBlocks(PackCodes(minCodeSize, codes)));
        return *this;
    }
    GifBytes& Trailer() {
        m_bytes.push_back(0x3B);
        return *this;
    }
    GifBytes& Raw(const std::vector<uint8_t>& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    static int TableBits(const std::vector<Rgb>& table) {
        for (int n = 0; n < 8; ++n) {
            if (size_t(2) << n == table.size()) {
                return n;
            }
        }
        throw std::invalid_argument("colour table size must be a power of two from 2 to 256");
    }
    void Append(const std::string& s) { m_bytes.insert(m_bytes.end(), s.begin(), s.end()); }
    void Word(int v) { m_bytes.insert(m_bytes.end(), {uint8_t(v & 0xFF), uint8_t(v >> 8)}); }
    void Table(const std::vector<Rgb>& table) {
        for (const Rgb& c : table) {
            m_bytes.insert(m_bytes.end(), c.begin(), c.end());
        }
    }
    std::vector<uint8_t> m_bytes;
};

// n distinct colours, none of them white.
inline std::vector<Rgb> Colours(size_t n) {
    std::vector<Rgb> table(n);
    for (size_t i = 0; i < n; ++i) {
        table[i] = Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3 % 251)};
    }
    return table;
}

// One root code per pixel between a clear and an end code.
inline std::vector<int> RootCodes(int minCodeSize, const std::vector<int>& pixels) {
    std::vector<int> codes{1 << minCodeSize};
    codes.insert(codes.end(), pixels.begin(), pixels.end());
    codes.push_back((1 << minCodeSize) + 1);
    return codes;
}

}  // namespace testing_support
