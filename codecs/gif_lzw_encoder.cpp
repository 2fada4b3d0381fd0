/*
 * Turns pixel indices into GIF codes: a string grows pixel by pixel until its extension is missing
 * from the hash table, then the known part's code goes out and the extension gets the next free
 * code. CompressLzw drives this, OutputCode packs the codes and sets their width, and PacketFlush
 * writes the bytes as sub-blocks. Table, free code and width must change in step, or a decoder
 * loses its place.
 */
#include "codecs/gif_lzw_encoder.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int32_t kMaxBits = 12;
constexpr int32_t kCodeLimit = 4096;  // the first code never given out
// 8 minus the doublings that take the table size to 65536 or more.
constexpr int32_t kHashShift = 4;

constexpr uint32_t kMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

int16_t MaxCodeFor(int32_t bits) {
    return static_cast<int16_t>((1 << bits) - 1);
}

}  // namespace

// Starts at the last row in memory, which is the top of the picture; BumpPixel then steps back
// towards pixelData.
CGifPixelWalker::CGifPixelWalker(const uint8_t* pixelData, int32_t rowBytes, int32_t width,
                                 int32_t height, int32_t bitsPerPixel)
    : m_rowBytes(rowBytes),
      gifWidth(width),
      gifBitsPerPixel(bitsPerPixel),
      pixelsLeft(int64_t{width} * height),
      m_row(pixelData + int64_t{height - 1} * rowBytes) {}

bool CGifLzwEncoder::CompressLzw(int32_t bits, FILE* stream, CGifPixelWalker& pixels) {
    initBits = nBits = bits;
    maxCode = MaxCodeFor(nBits);
    lzwOutput = stream;
    clearFlag = 0;
    // With bits = 9 the clear code is 256, the end code 257 and the first string code 258.
    lzwClearCode = 1 << (bits - 1);
    lzwEofCode = lzwClearCode + 1;
    freeEntry = static_cast<int16_t>(lzwClearCode + 2);
    packetCount = 0;
    accumValue = 0;
    accumBits = 0;
    m_writeError = false;

    int32_t ent = pixels.NextPixel();
    ClearHashTable();
    OutputCode(lzwClearCode);

    for (int p = pixels.NextPixel(); p >= 0; p = pixels.NextPixel()) {
        // Pixel and prefix code share one key without overlap: pixel 1 after code 5 gives 4101 and
        // slot 16 ^ 5 = 21.
        const int32_t key = (p << kMaxBits) + ent;
        // p < 256 and ent < 4096, so the slot is below 4096 < kHashSize.
        int32_t i = (p << kHashShift) ^ ent;
        if (hashTable[i] == key) {
            ent = codeTable[i];
            continue;
        }
        if (hashTable[i] >= 0) {
            // From slot 21 the step is 4982, so the probe goes to 42, then 63. 5003 is prime, so a
            // probe can reach every slot, and since fewer than 4096 are filled it ends.
            const int32_t displacement = i == 0 ? 1 : kHashSize - i;
            bool found = false;
            for (;;) {
                i -= displacement;
                if (i < 0) {
                    i += kHashSize;
                }
                if (hashTable[i] == key) {
                    found = true;
                    break;
                }
                // A slot holding the key 0 ends the probe like an empty one.
                if (hashTable[i] <= 0) {
                    break;
                }
            }
            if (found) {
                ent = codeTable[i];
                continue;
            }
        }
        OutputCode(ent);
        ent = p;
        if (freeEntry < kCodeLimit) {
            codeTable[i] = static_cast<uint16_t>(freeEntry++);
            hashTable[i] = key;
        } else {
            // The code just sent still belongs to the old table; ent is now a single pixel, which
            // stays valid in the emptied one.
            ClearBlock();
        }
    }
    OutputCode(ent);
    OutputCode(lzwEofCode);
    return !m_writeError;
}

void CGifLzwEncoder::ClearBlock() {
    ClearHashTable();
    freeEntry = static_cast<int16_t>(lzwClearCode + 2);
    clearFlag = 1;
    OutputCode(lzwClearCode);
}

void CGifLzwEncoder::ClearHashTable() {
    // Keys are never negative, so -1 marks a free slot. codeTable needs no reset, as it is read
    // only after a key matches.
    std::fill(std::begin(hashTable), std::end(hashTable), -1);
}

// Fewer than 8 bits wait between calls, so a 12-bit code always fits. At 9 bits, code 256 sends
// byte 0 and leaves one bit set; code 5 then sends 0x0B.
void CGifLzwEncoder::OutputCode(int32_t code) {
    accumValue &= kMask[accumBits];
    accumValue |= static_cast<uint32_t>(code) << accumBits;
    accumBits += nBits;
    while (accumBits >= 8) {
        PacketAdd(static_cast<uint8_t>(accumValue & 0xFF));
        accumValue >>= 8;
        accumBits -= 8;
    }

    // The width changes only after the code that found the table past
    // maxCode has gone out at the old width.
    if (freeEntry > maxCode || clearFlag != 0) {
        if (clearFlag != 0) {
            nBits = initBits;
            maxCode = MaxCodeFor(nBits);
            clearFlag = 0;
        } else {
            ++nBits;
            // At 12 bits the limit is 4096, which freeEntry never exceeds, so the width cannot
            // reach 13.
            maxCode = nBits == kMaxBits ? static_cast<int16_t>(kCodeLimit) : MaxCodeFor(nBits);
        }
    }

    if (code == lzwEofCode) {
        while (accumBits > 0) {
            PacketAdd(static_cast<uint8_t>(accumValue & 0xFF));
            accumValue >>= 8;
            accumBits -= 8;
        }
        PacketFlush();
        std::fflush(lzwOutput);
        // The stream's error flag is sticky, so this one test after the flush also covers the
        // earlier writes.
        m_writeError = std::ferror(lzwOutput) != 0;
    }
}

void CGifLzwEncoder::PacketFlush() {
    // An empty packet must write nothing, since a zero length byte would end the image data.
    if (packetCount > 0) {
        std::fputc(packetCount, lzwOutput);
        std::fwrite(packet, 1, static_cast<size_t>(packetCount), lzwOutput);
        packetCount = 0;
    }
}
