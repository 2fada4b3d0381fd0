/*
 * Turns the LZW codes of one GIF image into lines of pixels. Bytes come from the stream through a
 * read-ahead buffer, are regrouped into sub-blocks and cut into codes, and each code's string is
 * unwound onto a stack and popped into the current line, which goes to the sink when full.
 * BeginImage has to precede DecodeLzw for each image, and UnreadBytes afterwards tells the caller
 * how far to seek back. The tables, code width and bit position are members that DecodeLzw resets
 * through InitLzwDecoder.
 */
#include "codecs/gif_lzw_decoder.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int kMaxCodeSize = 12;

constexpr uint16_t kCodeMask[kMaxCodeSize + 1] = {0x000, 0x001, 0x003, 0x007, 0x00F, 0x01F, 0x03F,
                                                  0x07F, 0x0FF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

}  // namespace

void CGifLzwDecoder::BeginImage(FILE* stream) {
    m_stream = stream;
    // A position past the buffer makes the first ReadBufferedByte call Refill; nothing is read
    // from the stream before that.
    readPos = kReadAheadSize + 1;
    readCount = 0;
}

void CGifLzwDecoder::Refill() {
    // After a short read the position stops at readCount, below the refill mark, so end of data is
    // reported from then on without reading again.
    readCount = static_cast<int32_t>(std::fread(readBuffer, 1, kReadAheadSize, m_stream));
    readPos = 0;
}

int32_t CGifLzwDecoder::UnreadBytes() const {
    return readPos < readCount ? readCount - readPos : 0;
}

void CGifLzwDecoder::InitLzwDecoder(int minCodeSize) {
    // For size 8, codes start at 9 bits, 256 clears, 257 ends, 258 is the first free entry and the
    // width grows at 512. Size 11 gives a topSlot of 4096, which still fits the 16-bit field.
    codeSize = static_cast<int16_t>(minCodeSize + 1);
    topSlot = static_cast<int16_t>(1 << codeSize);
    clearCode = static_cast<int16_t>(1 << minCodeSize);
    endCode = static_cast<int16_t>(clearCode + 1);
    firstFreeCode = static_cast<int16_t>(clearCode + 2);
    nextSlot = firstFreeCode;
    bitsLeft = 0;
    blockBytesLeft = 0;
    blockCursor = 0;
    std::memset(decodeStack, 0, sizeof decodeStack);
    std::memset(suffixTable, 0, sizeof suffixTable);
    std::memset(prefixTable, 0, sizeof prefixTable);
}

bool CGifLzwDecoder::ReadBlock() {
    const int length = ReadBufferedByte();
    if (length == kEndOfData) {
        return false;
    }
    // A block wholly in the read-ahead is copied at once; one that crosses its end goes byte by
    // byte, so that refills can happen in between. A length byte is at most 255, the size of
    // blockBuffer.
    if (readPos + length <= readCount) {
        std::memcpy(blockBuffer, readBuffer + readPos, static_cast<size_t>(length));
        readPos += length;
    } else {
        for (int i = 0; i < length; ++i) {
            const int byte = ReadBufferedByte();
            if (byte == kEndOfData) {
                return false;
            }
            blockBuffer[i] = static_cast<uint8_t>(byte);
        }
    }
    // A zero-length block (the terminator met before the end code) leaves
    // the cursor on blockBuffer[0], so one stale byte is taken before the
    // next length byte is read; the cursor never passes the block's length.
    blockBytesLeft = static_cast<int16_t>(length);
    blockCursor = 0;
    return true;
}

// Codes are packed from the low bit up and may span bytes and sub-blocks. bitsLeft counts the
// unused high bits of currentByte, 0 to 7 between calls. A 9-bit code on a fresh byte takes its 8
// bits and one of the next, leaving 7.
int32_t CGifLzwDecoder::ReadCode() {
    if (bitsLeft == 0) {
        if (blockBytesLeft <= 0 && !ReadBlock()) {
            return kEndOfData;
        }
        currentByte = blockBuffer[blockCursor++];
        --blockBytesLeft;
        bitsLeft = 8;
    }
    uint32_t code = currentByte >> (8 - bitsLeft);
    while (codeSize > bitsLeft) {
        if (blockBytesLeft <= 0 && !ReadBlock()) {
            return kEndOfData;
        }
        currentByte = blockBuffer[blockCursor++];
        code |= uint32_t{currentByte} << bitsLeft;
        bitsLeft = static_cast<int16_t>(bitsLeft + 8);
        --blockBytesLeft;
    }
    bitsLeft = static_cast<int16_t>(bitsLeft - codeSize);
    return static_cast<int32_t>(code & kCodeMask[codeSize]);
}

int64_t CGifLzwDecoder::DecodeLzw(int32_t lineWidth, CGifRowSink& sink) {
    const int minCodeSize = ReadBufferedByte();
    if (minCodeSize == kEndOfData) {
        return kNoData;
    }
    // Codes start one bit wider than the size, and no code passes 12 bits.
    if (minCodeSize < 2 || minCodeSize > kMaxCodeSize - 1) {
        return kBadCodeSize;
    }
    if (lineWidth <= 0) {
        return 0;
    }
    InitLzwDecoder(minCodeSize);
    std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[size_t(lineWidth) + 1]);
    if (!line) {
        return 0;
    }
    int64_t pixels = 0;
    int32_t fill = 0;
    int32_t room = lineWidth;
    int32_t oldCode = 0;
    uint8_t firstByte = 0;
    int32_t sp = 0;
    bool stopped = false;

    // Pops the stacked string into the line; false once the sink refuses a row.
    const auto emitStack = [&]() {
        while (sp > 0) {
            // Strings are stacked last byte first, so popping puts them in reading order.
            line[fill++] = decodeStack[--sp];
            if (--room == 0) {
                // A refused line is not counted, and stopped keeps its pixels from being offered
                // again at the end.
                if (sink.OutputRow(line.get(), lineWidth) < 0) {
                    return false;
                }
                pixels += lineWidth;
                fill = 0;
                room = lineWidth;
            }
        }
        return true;
    };

    for (;;) {
        int32_t code = ReadCode();
        if (code == endCode || code == kEndOfData) {
            break;
        }
        if (code == clearCode) {
            codeSize = static_cast<int16_t>(minCodeSize + 1);
            nextSlot = firstFreeCode;
            topSlot = static_cast<int16_t>(1 << codeSize);
            do {
                code = ReadCode();
            } while (code == clearCode);
            if (code == endCode || code == kEndOfData) {
                break;
            }
            // The table is empty after a clear, so the first code has to be a plain pixel value;
            // others are read as 0.
            if (code >= nextSlot) {
                code = 0;
            }
            oldCode = code;
            firstByte = static_cast<uint8_t>(code);
            decodeStack[sp++] = firstByte;
        } else {
            int32_t k = code;
            // This code names the entry about to be made. With size 2, the codes 4, 1, 6 give
            // pixel 1 and then the string 1 1, which is stored as entry 6.
            if (k >= nextSlot) {
                // The string-plus-its-first-byte case; codes above the next
                // free entry are read as that entry.
                k = oldCode;
                decodeStack[sp++] = firstByte;
            }
            // A valid string is at most 4093 bytes long, so a full stack
            // means the table has been led into a loop.
            while (k >= firstFreeCode && sp < kTableSize) {
                decodeStack[sp++] = suffixTable[k];
                k = prefixTable[k];
            }
            if (sp >= kTableSize) {
                sp = 0;
                break;
            }
            decodeStack[sp++] = static_cast<uint8_t>(k);
            // With 4096 entries the table stands still until a clear code. No 12-bit code can then
            // reach nextSlot, so oldCode and firstByte are not needed and may stay old.
            if (nextSlot < topSlot) {
                suffixTable[nextSlot] = static_cast<uint8_t>(k);
                prefixTable[nextSlot] = static_cast<int16_t>(oldCode);
                ++nextSlot;
                firstByte = static_cast<uint8_t>(k);
                oldCode = code;
                // The width grows as soon as the table fills the current one: 3-bit codes end when
                // nextSlot reaches 8. At 12 bits it stays.
                if (nextSlot >= topSlot && codeSize < kMaxCodeSize) {
                    topSlot = static_cast<int16_t>(topSlot * 2);
                    ++codeSize;
                }
            }
        }
        if (!emitStack()) {
            stopped = true;
            break;
        }
    }
    // Hands over the last, partly filled line, also when the data broke off.
    if (!stopped && room != lineWidth) {
        sink.OutputRow(line.get(), lineWidth - room);
        pixels += lineWidth - room;
    }
    return pixels;
}
