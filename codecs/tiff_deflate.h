// The TIFF result of a conversion: reads as CRasterImageTIF does, and writes
// one page of 24-bit RGB (palette images widened), Deflate-compressed with
// the horizontal predictor, in strips of about 64 KiB, with m_iccProfile as
// its ICC profile tag. The file is built in memory and then written to the
// stream, so a stream that cannot seek takes it too.
#pragma once

#include <cstdio>

#include "codecs/tiff.h"

class CRasterImageTIFDeflate : public CRasterImageTIF {
public:
    ~CRasterImageTIFDeflate() override = default;

    bool SaveFile(const char* path);
    // Writes the file into the stream and closes it on every path.
    bool Encode(FILE* file);
};
