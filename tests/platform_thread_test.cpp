// How many cores a run may keep busy: the cgroup's CPU quota as cpu.max
// writes it, and the count the workers follow.
#include <gtest/gtest.h>

#include <sched.h>

#include "platform/thread.h"

namespace {

TEST(UsableCores, CpuMaxGivesWholeCoresRoundedUp) {
    const struct {
        const char* text;
        int32_t cores;
    } cases[] = {
        {"max 100000", 0},                             // no quota
        {"200000 100000", 2},   {"150000 100000", 2},  // one and a half cores still run two threads
        {"50000 100000", 1},    {"1 1000000", 1},
        {"400000 100000\n", 0},  // a text that does not parse is no quota
        {"-1 100000", 0},        // cgroup v1's "no quota"
        {"100000 0", 0},        {"", 0},
        {"100000", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CoresOfCpuMax(c.text), c.cores) << '"' << c.text << '"';
    }
}

TEST(UsableCores, NoMoreThanTheAffinityMaskAndAtLeastOne) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int32_t cores = UsableCores();
    EXPECT_GE(cores, 1);
    EXPECT_LE(cores, CPU_COUNT(&set));
}

}  // namespace
