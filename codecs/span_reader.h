// Big-endian fields read from a span of bytes, for the parsers of container
// boxes and coded streams; every read is checked against the span's end.
#pragma once

#include <cstddef>
#include <cstdint>

class SpanReader {
public:
    SpanReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t Left() const { return m_size - m_at; }
    const uint8_t* Here() const { return m_data + m_at; }

    bool Skip(uint64_t count) {
        if (count > Left()) {
            return false;
        }
        m_at += size_t(count);
        return true;
    }

    // An unsigned field of 0 to 8 bytes; a field of 0 bytes reads as 0.
    bool Read(size_t bytes, uint64_t* value) {
        if (bytes > 8 || bytes > Left()) {
            return false;
        }
        uint64_t read = 0;
        for (size_t i = 0; i < bytes; ++i) {
            read = read << 8 | m_data[m_at + i];
        }
        m_at += bytes;
        *value = read;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};
