// A result goes from the encoder to its file in two steps: workers encode it
// into memory, and the committer writes those bytes through a temporary file
// renamed over the final name, so the file appears complete or not at all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "image/raster_image.h"
#include "platform/block_pool.h"

// An encoded file held in memory.
class CEncodedFile {
public:
    const char* GetData() const { return m_bytes.data(); }
    size_t GetSize() const { return m_bytes.size(); }

private:
    friend bool EncodeResult(CRasterImage& image, ImageFormat format, CEncodedFile* file,
                             std::string* reason);
    std::vector<char, PooledAllocator<char>> m_bytes;
};

// Encodes the image as a file of the format. False with *reason.
bool EncodeResult(CRasterImage& image, ImageFormat format, CEncodedFile* file, std::string* reason);

// Writes the bytes to path through a temporary file beside it. False with
// *reason, and nothing is left behind.
bool WriteResult(const CEncodedFile& file, const std::string& path, std::string* reason);

// "BMP", "GIF", "JPEG", "PNG", "ICO", "TIFF", or "image".
const char* FormatName(ImageFormat format);

// The codec's own text when it left one, else the fallback.
std::string CodecReason(const CRasterImage& image, const std::string& fallback);
