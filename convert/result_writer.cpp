#include "convert/result_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/result_file.h"

void CEncodedFile::Free::operator()(char* data) const {
    std::free(data);
}

bool EncodeResult(CRasterImage& image, ImageFormat format, CEncodedFile* file,
                  std::string* reason) {
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&data, &size);
    if (stream == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    image.m_info.errorText[0] = '\0';
    const bool encoded = image.Encode(stream, format);  // closes the stream
    file->m_data.reset(data);
    file->m_size = size;
    if (!encoded) {
        file->m_data.reset();
        file->m_size = 0;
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
