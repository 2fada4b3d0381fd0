#include "platform/block_pool.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

constexpr size_t kKeptMinimum = size_t{1} << 20;

struct KeptBlock {
    void* block;
    size_t size;
    size_t released;  // the pool's release count when it came back
};

// Sizes are what malloc_usable_size reports, so a block is counted the same
// when it is handed out and when it comes back.
struct Pool {
    // Kept blocks go with the process; freeing them keeps leak checkers quiet.
    ~Pool() {
        for (const KeptBlock& block : kept) {
            std::free(block.block);
        }
    }

    std::mutex lock;
    std::deque<KeptBlock> kept;  // oldest first
    size_t keptBytes = 0;
    size_t inUseBytes = 0;
    size_t peakInUseBytes = 0;
    size_t releases = 0;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

// The smallest kept block that holds size, or else the largest kept block
// (to be grown); a block more than four times the size is left to age, so a
// huge one is not kept alive by small requests. Null when none is fit.
void* TakeKept(Pool& pool, size_t size) {
    auto best = pool.kept.end();
    for (auto it = pool.kept.begin(); it != pool.kept.end(); ++it) {
        if (it->size / 4 > size) {
            continue;
        }
        const bool holds = it->size >= size;
        const bool bestHolds = best != pool.kept.end() && best->size >= size;
        if (best == pool.kept.end() ||
            (holds ? !bestHolds || it->size < best->size : !bestHolds && it->size > best->size)) {
            best = it;
        }
    }
    if (best == pool.kept.end()) {
        return nullptr;
    }
    void* block = best->block;
    pool.keptBytes -= best->size;
    pool.inUseBytes += best->size;
    pool.kept.erase(best);
    return block;
}

// Frees the oldest kept blocks until the pool, with `coming` more bytes in
// use, holds no more than its peak; the blocks are freed by the caller,
// outside the lock.
std::deque<KeptBlock> MakeRoom(Pool& pool, size_t coming) {
    std::deque<KeptBlock> freed;
    const size_t inUse = pool.inUseBytes + coming;
    const size_t peak = std::max(pool.peakInUseBytes, inUse);
    while (!pool.kept.empty() && pool.keptBytes + inUse > peak) {
        pool.keptBytes -= pool.kept.front().size;
        freed.push_back(pool.kept.front());
        pool.kept.pop_front();
    }
    return freed;
}

// Takes out the blocks not taken again within kKeptReleases releases, to be
// freed by the caller outside the lock; the peak comes down to what remains.
std::deque<KeptBlock> TakeAged(Pool& pool) {
    std::deque<KeptBlock> aged;
    while (!pool.kept.empty() && pool.releases - pool.kept.front().released > kKeptReleases) {
        pool.keptBytes -= pool.kept.front().size;
        aged.push_back(pool.kept.front());
        pool.kept.pop_front();
    }
    if (!aged.empty()) {
        pool.peakInUseBytes = pool.inUseBytes + pool.keptBytes;
    }
    return aged;
}

void FreeAll(const std::deque<KeptBlock>& blocks) {
    for (const KeptBlock& kept : blocks) {
        std::free(kept.block);
    }
}

void CountInUse(Pool& pool, size_t before, void* block) {
    const size_t after = block == nullptr ? 0 : malloc_usable_size(block);
    if (before == 0 && after < kKeptMinimum) {
        return;
    }
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.inUseBytes = pool.inUseBytes - before + after;
    pool.peakInUseBytes = std::max(pool.peakInUseBytes, pool.inUseBytes);
}

void* Allocate(size_t size, bool zeroed) {
    Pool& pool = ThePool();
    void* block = nullptr;
    if (size >= kKeptMinimum) {
        std::deque<KeptBlock> freed;
        {
            std::lock_guard<std::mutex> guard(pool.lock);
            block = TakeKept(pool, size);
            const size_t held = block == nullptr ? 0 : malloc_usable_size(block);
            freed = MakeRoom(pool, held >= size ? 0 : size - held);
        }
        FreeAll(freed);
    }
    if (block == nullptr) {
        block = zeroed ? std::calloc(size, 1) : std::malloc(size);
        CountInUse(pool, 0, block);
        return block;
    }
    const size_t kept = malloc_usable_size(block);
    if (kept < size) {
        // Growing a mapped block moves its pages rather than copying them,
        // and only the added pages are new.
        void* grown = std::realloc(block, size);
        if (grown == nullptr) {
            std::free(block);
        }
        CountInUse(pool, kept, grown);
        block = grown;
    }
    if (block != nullptr && zeroed) {
        std::memset(block, 0, size);
    }
    return block;
}

}  // namespace

void* AllocateBlock(size_t size) {
    return size > SIZE_MAX - kBlockReadSlack ? nullptr : Allocate(size + kBlockReadSlack, false);
}

void* AllocateZeroedBlock(size_t size) {
    return size > SIZE_MAX - kBlockReadSlack ? nullptr : Allocate(size + kBlockReadSlack, true);
}

void ReleaseBlock(void* block) {
    if (block == nullptr) {
        return;
    }
    const size_t size = malloc_usable_size(block);
    if (size < kKeptMinimum) {
        std::free(block);
        return;
    }
    Pool& pool = ThePool();
    std::deque<KeptBlock> aged;
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.inUseBytes -= size;
        ++pool.releases;
        pool.kept.push_back({block, size, pool.releases});
        pool.keptBytes += size;
        aged = TakeAged(pool);
    }
    FreeAll(aged);
}

BlockPoolUse GetBlockPoolUse() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    return {pool.keptBytes, pool.inUseBytes, pool.peakInUseBytes};
}

void KeepFreedMemoryForRun() {
    constexpr int kLargestHeapBlock = 32 << 20;  // the most glibc accepts
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, 8 * kLargestHeapBlock);
}

namespace {

// glibc's starting values of the two thresholds. Its sliding mmap threshold
// stays off once set; these are the values a process starts with.
void RestoreAllocatorDefaults() {
    constexpr int kDefaultThreshold = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kDefaultThreshold);
    mallopt(M_TRIM_THRESHOLD, kDefaultThreshold);
}

}  // namespace

void ReleaseKeptBlocks() {
    Pool& pool = ThePool();
    std::deque<KeptBlock> freed;
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        freed.swap(pool.kept);
        pool.keptBytes = 0;
        pool.peakInUseBytes = pool.inUseBytes;
    }
    FreeAll(freed);
    RestoreAllocatorDefaults();
    malloc_trim(0);
}
