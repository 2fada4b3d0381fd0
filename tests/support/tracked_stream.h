// A read stream over bytes in memory that records its closing, for checking
// that a decoder closes the stream it is handed on every path.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace testing_support {

class TrackedStream {
public:
    explicit TrackedStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    // The stream belongs to whoever it is handed to; fclose marks it closed.
    FILE* Open() {
        cookie_io_functions_t io{};
        io.read = &Read;
        io.close = &Close;
        return fopencookie(this, "rb", io);
    }
    bool closed() const { return m_closed; }

private:
    static ssize_t Read(void* cookie, char* buffer, size_t size) {
        auto* self = static_cast<TrackedStream*>(cookie);
        const size_t n = std::min(size, self->m_bytes.size() - self->m_position);
        if (n > 0) {
            std::memcpy(buffer, self->m_bytes.data() + self->m_position, n);
        }
        self->m_position += n;
        return static_cast<ssize_t>(n);
    }
    static int Close(void* cookie) {
        static_cast<TrackedStream*>(cookie)->m_closed = true;
        return 0;
    }

    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
    bool m_closed = false;
};

}  // namespace testing_support
