// Memory for large blocks: decoded pictures, drawing surfaces and encoded
// results. A released block of a mebibyte or more is kept and handed out
// again for a later one of at least a quarter of its size: the smallest kept block
// that holds it, or else the largest, grown. A fresh block of tens of
// megabytes costs a page fault per page when it is first written, more than
// decoding a photo into it. The pool never holds more memory, kept and in
// use together, than the most that was in use at once, and a block not taken
// again within kKeptReleases releases is freed, so one huge picture early in
// a long run does not stay; ReleaseKeptBlocks gives the kept blocks back.
// Smaller blocks are plain malloc and free. Any thread may release a block
// another allocated.
#pragma once

#include <cstddef>

// How many releases of large blocks a kept block waits to be taken again.
constexpr size_t kKeptReleases = 256;

// Bytes every block has past the size asked: libraries that read in
// vector-wide steps read past a picture's last row (libswscale's input
// conversion up to 32 bytes, measured with a guard page after the source).
constexpr size_t kBlockReadSlack = 64;

// Null when memory runs out. AllocateBlock leaves the bytes as they were;
// AllocateZeroedBlock clears them, the slack too.
void* AllocateBlock(size_t size);
void* AllocateZeroedBlock(size_t size);
// Takes back a block of either call; null is ignored.
void ReleaseBlock(void* block);
// Frees every kept block, as at the end of a run, gives the allocator's free
// memory back to the system and puts back its default thresholds; the peak
// starts again from what is in use.
void ReleaseKeptBlocks();
// For a run: the allocator keeps freed memory of up to 32 MiB a block (the
// codec libraries' working buffers) for the next file instead of mapping
// fresh pages for each, in every thread.
void KeepFreedMemoryForRun();

// The pool's bytes, as malloc counts them, for the blocks it keeps.
struct BlockPoolUse {
    size_t keptBytes;
    size_t inUseBytes;
    size_t peakInUseBytes;
};
BlockPoolUse GetBlockPoolUse();
