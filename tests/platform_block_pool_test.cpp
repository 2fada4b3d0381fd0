/*
 * Checks the pool that keeps large released blocks and hands them out again. The tests allocate
 * and release blocks, compare addresses to see which block was reused, and read the byte counters
 * to see what is kept and in use. The pool is shared by the whole process, so a fixture empties it
 * around each test. Blocks are filled with a nonzero pattern before release where a later request
 * has to prove that it cleared them.
 */
#include "platform/block_pool.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMiB = size_t{1} << 20;

class BlockPoolTest : public ::testing::Test {
protected:
    void SetUp() override { ReleaseKeptBlocks(); }
    void TearDown() override { ReleaseKeptBlocks(); }
};

bool AllBytesAre(const void* block, size_t size, uint8_t value) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != value) {
            return false;
        }
    }
    return true;
}

TEST_F(BlockPoolTest, ReleasedLargeBlockIsHandedOutAgainAndZeroedOnRequest) {
    void* first = AllocateBlock(4 * kMiB);
    ASSERT_NE(first, nullptr);
    // Without this fill a reused block that nobody cleared could still happen to read as zero.
    std::memset(first, 0xab, 4 * kMiB);
    ReleaseBlock(first);
    EXPECT_GE(GetBlockPoolUse().keptBytes, 4 * kMiB);

    void* again = AllocateZeroedBlock(4 * kMiB);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(AllBytesAre(again, 4 * kMiB, 0));
    // A block that is handed out again moves from the kept bytes to the bytes in use.
    EXPECT_EQ(GetBlockPoolUse().keptBytes, 0u);
    ReleaseBlock(again);
}

TEST_F(BlockPoolTest, EveryBlockHasItsReadSlackPastTheSizeAsked) {
    // Fresh blocks, small and large, then a kept one handed out again.
    for (const size_t size : {size_t{1}, size_t{4099}, 3 * kMiB, 3 * kMiB}) {
        // The third round gets a new 3 MiB block and releases it full of 0xab; the fourth asks for
        // the same size, so clearing has to cover the slack of a reused block too.
        void* block = AllocateZeroedBlock(size);
        ASSERT_NE(block, nullptr);
        EXPECT_GE(malloc_usable_size(block), size + kBlockReadSlack);
        EXPECT_TRUE(AllBytesAre(block, size + kBlockReadSlack, 0));
        std::memset(block, 0xab, size + kBlockReadSlack);
        ReleaseBlock(block);
    }
    // Adding the slack to this size would wrap round to a small number, so the request has to fail
    // before that sum is used.
    EXPECT_EQ(AllocateBlock(SIZE_MAX), nullptr);
}

TEST_F(BlockPoolTest, SmallestKeptBlockThatHoldsTheRequestIsChosen) {
    void* small = AllocateBlock(2 * kMiB);
    void* large = AllocateBlock(16 * kMiB);
    // The large block goes back first, so a pool that simply took the oldest kept block would
    // answer the 2 MiB request with 16 MiB.
    ReleaseBlock(large);
    ReleaseBlock(small);
    void* taken = AllocateBlock(2 * kMiB);
    EXPECT_EQ(taken, small);
    void* next = AllocateBlock(8 * kMiB);
    EXPECT_EQ(next, large);
    ReleaseBlock(taken);
    ReleaseBlock(next);
}

TEST_F(BlockPoolTest, KeptBlockTooSmallIsGrownToTheRequest) {
    void* block = AllocateBlock(2 * kMiB);
    ReleaseBlock(block);
    void* grown = AllocateZeroedBlock(24 * kMiB);
    ASSERT_NE(grown, nullptr);
    // Both the part that was kept and the part added by growing have to be zero.
    EXPECT_TRUE(AllBytesAre(grown, 24 * kMiB, 0));
    std::memset(grown, 1, 24 * kMiB);  // all of it is ours
    EXPECT_GE(GetBlockPoolUse().inUseBytes, 24 * kMiB);
    ReleaseBlock(grown);
}

// One huge picture early in a long run: small requests do not take its
// block, and it is freed once it has not been taken for kKeptReleases
// releases; blocks in steady use stay.
TEST_F(BlockPoolTest, KeptBlockNotTakenAgainIsFreedAfterItsReleases) {
    void* steady = AllocateBlock(2 * kMiB);
    void* huge = AllocateBlock(64 * kMiB);
    ASSERT_NE(steady, nullptr);
    ASSERT_NE(huge, nullptr);
    ReleaseBlock(huge);
    for (size_t i = 0; i < kKeptReleases; ++i) {
        // The check comes before the release, so in turn i the pool has seen i releases since the
        // huge block came back, and it still has to keep it.
        EXPECT_GE(GetBlockPoolUse().keptBytes, 64 * kMiB) << "release " << i;
        ReleaseBlock(steady);
        steady = AllocateBlock(2 * kMiB);
        ASSERT_NE(steady, nullptr);
        ASSERT_NE(steady, huge);
    }
    ReleaseBlock(steady);
    const BlockPoolUse use = GetBlockPoolUse();
    EXPECT_LT(use.keptBytes, 64 * kMiB);
    EXPECT_GE(use.keptBytes, 2 * kMiB);
    EXPECT_LE(use.keptBytes + use.inUseBytes, use.peakInUseBytes);
    // 66 MiB were in use at once at the start, so the peak is not a lifetime maximum: it has come
    // down along with the huge block.
    EXPECT_LT(use.peakInUseBytes, 64 * kMiB);
}

TEST_F(BlockPoolTest, SmallBlocksAreNeverKept) {
    void* block = AllocateZeroedBlock(1000);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllBytesAre(block, 1000, 0));
    ReleaseBlock(block);
    ReleaseBlock(nullptr);
    EXPECT_EQ(GetBlockPoolUse().keptBytes, 0u);
}

// Kept and in-use bytes together never pass the most that was in use at
// once, whatever the order of sizes.
TEST_F(BlockPoolTest, PoolNeverHoldsMoreThanItsPeakInUse) {
    // The fixed seed gives the same sequence of sizes and choices in each run, so a failing step
    // number can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> sizes(kMiB / 2, 40 * kMiB);
    std::vector<void*> held;
    for (int step = 0; step < 200; ++step) {
        // An allocation is forced while nothing is held and ruled out at four held blocks; in
        // between the choice is even.
        if (held.size() < 4 && (held.empty() || random() % 2 == 0)) {
            void* block = AllocateBlock(sizes(random));
            ASSERT_NE(block, nullptr);
            held.push_back(block);
        } else {
            const size_t which = random() % held.size();
            ReleaseBlock(held[which]);
            held.erase(held.begin() + long(which));
        }
        const BlockPoolUse use = GetBlockPoolUse();
        ASSERT_LE(use.keptBytes + use.inUseBytes, use.peakInUseBytes) << "step " << step;
    }
    for (void* block : held) {
        ReleaseBlock(block);
    }
    ReleaseKeptBlocks();
    EXPECT_EQ(GetBlockPoolUse().keptBytes, 0u);
    EXPECT_EQ(GetBlockPoolUse().inUseBytes, 0u);
}

TEST_F(BlockPoolTest, BlockReleasedOnAnotherThreadIsReused) {
    void* block = AllocateBlock(3 * kMiB);
    // The join makes sure the release has finished before the next request. The same address then
    // shows that kept blocks are shared between threads.
    std::thread([block] { ReleaseBlock(block); }).join();
    void* again = AllocateBlock(3 * kMiB);
    EXPECT_EQ(again, block);
    ReleaseBlock(again);
}

}  // namespace
