// How many cores a run may keep busy: the cgroup's CPU quota as cpu.max
// writes it, and the count the workers follow. What a library prints to
// stderr is taken on the thread that prints it.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/stderr_capture.h"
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

bool IsLibraryLine(std::string_view line) {
    return line.substr(0, 5) == "lib: ";
}

// Each thread's capture holds its own library lines, whole however they were
// printed; every other byte reaches stderr as printed, unfinished lines too.
TEST(StderrCapture, KeepsItsThreadsLibraryLinesAndPrintsTheRest) {
    std::vector<std::string> kept[2];
    const auto print = [&kept](int thread) {
        const CStderrCapture capture(IsLibraryLine);
        for (int i = 0; i < 200; ++i) {
            std::fprintf(stderr, "lib: %d %d\n", thread, i);
        }
        std::fputs("lib: in ", stderr);
        std::fputs("pieces\nmine\n", stderr);
        std::fputs("unfinished", stderr);
        kept[thread] = capture.Lines();
    };
    testing::internal::CaptureStderr();
    std::thread first(print, 0);
    std::thread second(print, 1);
    first.join();
    second.join();
    std::fputs("lib: no capture\n", stderr);
    const std::string printed = testing::internal::GetCapturedStderr();

    for (int thread = 0; thread < 2; ++thread) {
        ASSERT_EQ(kept[thread].size(), 201u);
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(kept[thread][size_t(i)],
                      "lib: " + std::to_string(thread) + " " + std::to_string(i));
        }
        EXPECT_EQ(kept[thread].back(), "lib: in pieces");
    }
    EXPECT_TRUE(printed == "mine\nunfinishedmine\nunfinishedlib: no capture\n" ||
                printed == "mine\nmine\nunfinishedunfinishedlib: no capture\n")
        << printed;
}

}  // namespace
