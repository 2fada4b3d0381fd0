// LZW decoding of one GIF image's data. Reads the minimum code size and the
// data sub-blocks through a 16384-byte read-ahead, unwinds each code's string
// on a stack and hands every completed line of pixels to a row sink. Codes are
// masked to at most 12 bits and index 4096-entry tables, strings never grow
// past the 4096-byte stack and a line never past its width: a stream that
// ends early, or whose table forms a loop, ends the image quietly.
#pragma once

#include <cstdint>
#include <cstdio>

// Receives the decoded lines of one image.
class CGifRowSink {
public:
    // 0 when the line was stored, -1 when the image has no row left for it.
    virtual int OutputRow(const uint8_t* bytes, int32_t count) = 0;

protected:
    ~CGifRowSink() = default;
};

class CGifLzwDecoder {
public:
    static constexpr int kEndOfData = -1;
    static constexpr int32_t kReadAheadSize = 16384;
    static constexpr int kTableSize = 4096;

    // Starts a fresh read-ahead on stream at its current position.
    void BeginImage(FILE* stream);
    // The next image-data byte (0-255), or kEndOfData.
    int ReadBufferedByte() {
        if (readPos >= kReadAheadSize) {
            Refill();
        }
        return readPos < readCount ? readBuffer[readPos++] : kEndOfData;
    }
    // Bytes taken into the read-ahead that ReadBufferedByte has not handed out.
    int32_t UnreadBytes() const;

    // What DecodeLzw returns when the data ends before the minimum code
    // size, or the size is outside 2..11 (codes would pass 12 bits).
    static constexpr int64_t kNoData = -1;
    static constexpr int64_t kBadCodeSize = -2;

    // Decodes one image's data (minimum code size, sub-blocks) into lines of
    // lineWidth pixels; the pixels of the lines the sink took (a last
    // partial line included), or kNoData or kBadCodeSize with nothing stored.
    int64_t DecodeLzw(int32_t lineWidth, CGifRowSink& sink);

private:
    void Refill();
    void InitLzwDecoder(int minCodeSize);
    // Takes the next data sub-block into blockBuffer; false at end of data.
    bool ReadBlock();
    // The next code, or kEndOfData.
    int32_t ReadCode();

    FILE* m_stream = nullptr;

    uint8_t readBuffer[kReadAheadSize];
    int32_t readPos = kReadAheadSize + 1;
    int32_t readCount = 0;

    int16_t codeSize = 0;
    int16_t clearCode = 0;
    int16_t endCode = 0;
    int16_t firstFreeCode = 0;
    int16_t topSlot = 0;
    int16_t nextSlot = 0;
    int16_t blockBytesLeft = 0;
    int16_t bitsLeft = 0;
    uint8_t currentByte = 0;
    uint8_t blockBuffer[255];
    int32_t blockCursor = 0;
    uint8_t decodeStack[kTableSize];
    uint8_t suffixTable[kTableSize];
    int16_t prefixTable[kTableSize];
};
