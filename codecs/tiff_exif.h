// The EXIF block of a TIFF page. A TIFF file is itself the structure an EXIF
// block holds, and a camera's or scanner's TIFF keeps its EXIF tags where a
// JPEG's block keeps them: so the block is made of the page's own entries,
// copied as stored into a small classic TIFF structure in the file's byte
// order. From the page's directory it takes the tags a camera's block keeps
// there (ImageDescription, Make, Model, Orientation, XResolution,
// YResolution, ResolutionUnit, Software, DateTime, Artist, HostComputer,
// Copyright); from the EXIF and GPS directories the page points to, every
// entry of an EXIF type but the pointers (to the Interoperability directory,
// say) and the MakerNote, whose offsets point into the old file; a value
// above 8 KiB is left out. Nothing else is followed, so no
// chain can loop. The file is hostile: every count, offset and size is
// checked, a directory of more than kMaxTiffExifEntries entries is refused,
// and no more than the block's own limit (kMaxExifBytes) of values is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Entries one directory may hold for its tags to be read.
constexpr uint64_t kMaxTiffExifEntries = 1024;

// Reads `size` bytes at `offset` of the file into `out`; false when they are
// not all there.
using TiffByteReader = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;

// The block ("Exif\0\0", then the TIFF structure) of the page whose directory
// starts at `directoryOffset`, in a classic TIFF or a BigTIFF file; empty
// when the page holds none of those tags besides the resolution and an
// orientation of 1, when its directory cannot be read, or when the block
// would not fit in one JPEG APP1 segment. Never throws.
std::vector<uint8_t> ReadTiffPageExif(const TiffByteReader& read, uint64_t directoryOffset);

// The same for a file open on descriptor `fd`, read where it lies.
std::vector<uint8_t> ReadTiffPageExif(int fd, uint64_t directoryOffset);
