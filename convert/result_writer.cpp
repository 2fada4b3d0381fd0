#include "convert/result_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/result_file.h"

namespace {

// A write-only stream that appends to a vector, whose room is reserved up
// front: growing a buffer many times over (copying and clearing it each
// time) costs more than encoding a large uncompressed result.
ssize_t AppendToVector(void* cookie, const char* data, size_t size) {
    auto* bytes = static_cast<std::vector<char, PooledAllocator<char>>*>(cookie);
    try {
        bytes->insert(bytes->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
    return ssize_t(size);
}

}  // namespace

bool EncodeResult(CRasterImage& image, ImageFormat format, CEncodedFile* file,
                  std::string* reason) {
    file->m_bytes.clear();
    // The uncompressed block and its headers bound every format's result
    // closely enough; reserved pages are only touched as they are written.
    file->m_bytes.reserve(size_t(image.GetBlockSize()) + 4096);
    cookie_io_functions_t functions{};
    functions.write = AppendToVector;
    FILE* stream = fopencookie(&file->m_bytes, "w", functions);
    if (stream == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    image.m_info.errorText[0] = '\0';
    const bool encoded = image.Encode(stream, format);  // closes the stream
    if (!encoded) {
        file->m_bytes = {};
        *reason =
            CodecReason(image, std::string("cannot write the ") + FormatName(format) + " file");
    }
    return encoded;
}

bool WriteResult(const CEncodedFile& file, const std::string& path, std::string* reason) {
    CTemporaryFile temporary;
    if (!temporary.Create(path, reason)) {
        return false;
    }
    const char* data = file.GetData();
    size_t left = file.GetSize();
    while (left > 0) {
        const ssize_t written = write(temporary.GetDescriptor(), data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            *reason = "cannot write the result: " + std::string(std::strerror(errno));
            return false;
        }
        data += written;
        left -= size_t(written);
    }
    return temporary.Commit(reason);
}

const char* FormatName(ImageFormat format) {
    switch (format) {
        case FORMAT_BMP:
            return "BMP";
        case FORMAT_GIF:
            return "GIF";
        case FORMAT_JPG:
            return "JPEG";
        case FORMAT_PNG:
            return "PNG";
        case FORMAT_ICO:
            return "ICO";
        case FORMAT_TIF:
            return "TIFF";
        default:
            return "image";
    }
}

std::string CodecReason(const CRasterImage& image, const std::string& fallback) {
    const size_t length = strnlen(image.m_info.errorText, sizeof image.m_info.errorText);
    return length > 0 ? std::string(image.m_info.errorText, length) : fallback;
}
