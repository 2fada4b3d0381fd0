// A result goes from the encoder to its file in two steps: workers encode it
// into memory, and the committer writes those bytes through a temporary file
// renamed over the final name, so the file appears complete or not at all.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include "image/raster_image.h"
#include "platform/block_pool.h"
#include "platform/result_file.h"

// An encoded file held in memory, in a block of the pool.
class CEncodedFile {
public:
    const char* GetData() const { return m_bytes.get(); }
    size_t GetSize() const { return m_size; }

private:
    struct Release {
        void operator()(char* block) const { ReleaseBlock(block); }
    };
    friend bool EncodeResult(CRasterImage& image, ImageFormat format, CEncodedFile* file,
                             std::string* reason);
    friend ssize_t AppendEncoded(void* cookie, const char* data, size_t size);
    std::unique_ptr<char, Release> m_bytes;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// Encodes the image as a file of the format. False with *reason.
bool EncodeResult(CRasterImage& image, ImageFormat format, CEncodedFile* file, std::string* reason);

// Writes the bytes to path through a temporary file beside it. False with
// *reason, and nothing is left behind.
bool WriteResult(const CEncodedFile& file, const std::string& path, std::string* reason);
// The first half of WriteResult: the bytes in a new temporary file beside
// path, left for the caller to commit.
bool WriteTemporary(const CEncodedFile& file, const std::string& path, CTemporaryFile* temporary,
                    std::string* reason);

// The codec's own text when it left one, else the fallback.
std::string CodecReason(const CRasterImage& image, const std::string& fallback);
