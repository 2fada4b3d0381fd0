// LZW encoding of one GIF image's pixels. The pixel walker hands out the
// indices of a DIB block (1, 4 or 8 bits per pixel) top row first; the encoder
// finds strings in a 5003-slot open-addressing hash, sends a clear code first
// and again the moment code 4095 has been given out, packs codes of at most
// 12 bits least significant bit first and writes them as data sub-blocks of
// 254 bytes (the last one shorter). All compressor state lives in the encoder
// object, so two encodings never share it.
#pragma once

#include <cstdint>
#include <cstdio>

class CGifPixelWalker {
public:
    // pixelData is the bottom row of a block of height rows of rowBytes each.
    CGifPixelWalker(const uint8_t* pixelData, int32_t rowBytes, int32_t width, int32_t height,
                    int32_t bitsPerPixel);

    // The next pixel index (0-255), or -1 once every pixel has been handed out.
    int NextPixel() {
        if (pixelsLeft == 0) {
            return -1;
        }
        --pixelsLeft;
        int pixel;
        if (gifBitsPerPixel == 8) {
            pixel = m_row[curX];
        } else {
            const int64_t bit = int64_t{curX} * gifBitsPerPixel;
            const int shift = 8 - gifBitsPerPixel - static_cast<int>(bit & 7);
            pixel = (m_row[bit >> 3] >> shift) & ((1 << gifBitsPerPixel) - 1);
        }
        BumpPixel();
        return pixel;
    }

private:
    void BumpPixel() {
        if (++curX == gifWidth) {
            curX = 0;
            if (pixelsLeft > 0) {
                m_row -= m_rowBytes;
            }
        }
    }

    int32_t m_rowBytes;
    int32_t gifWidth;
    int32_t gifBitsPerPixel;
    int32_t curX = 0;
    int64_t pixelsLeft;
    const uint8_t* m_row;  // the row of curX, starting at the top of the picture
};

class CGifLzwEncoder {
public:
    // Writes the codes of every pixel as data sub-blocks (without the block
    // terminator) and flushes the stream; false when the stream then reports
    // an error. initBits is the minimum code size + 1.
    bool CompressLzw(int32_t initBits, FILE* stream, CGifPixelWalker& pixels);

private:
    static constexpr int kHashSize = 5003;

    void OutputCode(int32_t code);
    void ClearBlock();
    void ClearHashTable();
    void PacketAdd(uint8_t byte) {
        packet[packetCount++] = byte;
        if (packetCount >= kPacketLimit) {
            PacketFlush();
        }
    }
    void PacketFlush();

    static constexpr int32_t kPacketLimit = 254;

    int32_t hashTable[kHashSize];
    uint16_t codeTable[kHashSize];
    uint8_t packet[256];
    int32_t packetCount = 0;
    int32_t nBits = 0;
    int16_t maxCode = 0;
    int16_t freeEntry = 0;
    int32_t clearFlag = 0;
    int32_t initBits = 0;
    int32_t lzwClearCode = 0;
    int32_t lzwEofCode = 0;
    FILE* lzwOutput = nullptr;
    uint32_t accumValue = 0;
    int32_t accumBits = 0;
    bool m_writeError = false;
};
