#include "convert/result_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "image/format_table.h"
#include "platform/result_file.h"

// A write-only stream into the file's block, whose room is reserved up front:
// growing a buffer many times over (copying and clearing it each time) costs
// more than encoding a large uncompressed result.
ssize_t AppendEncoded(void* cookie, const char* data, size_t size) {
    auto* file = static_cast<CEncodedFile*>(cookie);
    if (size > file->m_capacity - file->m_size) {
        const size_t capacity = std::max(file->m_size + size, file->m_capacity * 2);
        char* grown = static_cast<char*>(AllocateBlock(capacity));
        if (grown == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        std::memcpy(grown, file->m_bytes.get(), file->m_size);
        file->m_bytes.reset(grown);
        file->m_capacity = capacity;
    }
    std::memcpy(file->m_bytes.get() + file->m_size, data, size);
    file->m_size += size;
    return ssize_t(size);
}

bool EncodeResult(CRasterImage& image, ImageFormat format, CEncodedFile* file,
                  std::string* reason) {
    // The uncompressed block and its headers bound every format's result
    // closely enough; reserved pages are only touched as they are written.
    file->m_size = 0;
    file->m_capacity = size_t(image.GetBlockSize()) + 4096;
    file->m_bytes.reset(static_cast<char*>(AllocateBlock(file->m_capacity)));
    if (file->m_bytes == nullptr) {
        file->m_capacity = 0;
        *reason = "out of memory";
        return false;
    }
    cookie_io_functions_t functions{};
    functions.write = AppendEncoded;
    FILE* stream = fopencookie(file, "w", functions);
    if (stream == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    image.m_info.errorText[0] = '\0';
    const bool encoded = image.Encode(stream, format);  // closes the stream
    if (!encoded) {
        file->m_bytes.reset();
        file->m_size = 0;
        file->m_capacity = 0;
        *reason = CodecReason(
            image, std::string("cannot write the ") + GetFormatInfo(format).name + " file");
    }
    return encoded;
}

bool WriteResult(const CEncodedFile& file, const std::string& path, std::string* reason) {
    CTemporaryFile temporary;
    return WriteTemporary(file, path, &temporary, reason) && temporary.Commit(reason);
}

bool WriteTemporary(const CEncodedFile& file, const std::string& path, CTemporaryFile* temporary,
                    std::string* reason) {
    if (!temporary->Create(path, reason)) {
        return false;
    }
    return temporary->WriteAll(file.GetData(), file.GetSize(), "cannot write the result", reason);
}

std::string CodecReason(const CRasterImage& image, const std::string& fallback) {
    const size_t length = strnlen(image.m_info.errorText, sizeof image.m_info.errorText);
    return length > 0 ? std::string(image.m_info.errorText, length) : fallback;
}
