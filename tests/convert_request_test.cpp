#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <future>
#include <mutex>

#include "convert/job_queue.h"
#include "tests/support/convert_support.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

ConvertParams* NewRequest(const std::string& source, const std::string& result) {
    auto* params = new ConvertParams{};
    std::strncpy(params->sourceFolder, source.c_str(), sizeof params->sourceFolder - 1);
    std::strncpy(params->resultFolder, result.c_str(), sizeof params->resultFolder - 1);
    params->settings = CopySettings();
    return params;
}

// Holds the worker inside the scan until released.
struct GateHost : RecordingHost {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;

    void ShowTotal(int32_t n) override {
        RecordingHost::ShowTotal(n);
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void WaitEntered() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(RequestTest, FillColourStartsWhite) {
    EXPECT_EQ(g_fillColor, RGB(255, 255, 255));
    EXPECT_EQ(RGB(255, 0, 0), 0x0000FFu);
}

TEST(RequestTest, EmptyFolderTextsAreRefused) {
    ConvertParams* noSource = NewRequest("", "/tmp");
    EXPECT_FALSE(StartConversion(noSource));
    delete noSource;
    ConvertParams* noResult = NewRequest("/tmp", "");
    EXPECT_FALSE(StartConversion(noResult));
    delete noResult;
    EXPECT_FALSE(IsConversionRunning());
}

TEST(RequestTest, ThreadProcRunsTheRequest) {
    TempDir dir;
    WriteSolidBmp(dir.File("S/a.bmp"), 2, 2);
    RecordingHost host;
    ScopedHost scoped(&host);
    g_stopRequested = false;
    EXPECT_EQ(ConvertThreadProc(NewRequest(dir.File("S"), dir.File("R"))), 0u);
    EXPECT_EQ(ListFiles(dir.File("R")), std::vector<std::string>{"a.bmp"});
    EXPECT_EQ(host.message, "Procedure completed.");
}

TEST(RequestTest, NoNewRunWhileTheLastWorkerRuns) {
    TempDir dir;
    WriteSolidBmp(dir.File("S/a.bmp"), 2, 2);
    WriteSolidBmp(dir.File("S/b.bmp"), 2, 2);
    GateHost host;
    ScopedHost scoped(&host);
    g_stopRequested = true;  // left over from an earlier Break
    ASSERT_TRUE(StartConversion(NewRequest(dir.File("S"), dir.File("R"))));
    host.WaitEntered();
    EXPECT_TRUE(IsConversionRunning());

    // Break, then Convert again while the worker is still in its run.
    g_stopRequested = true;
    ConvertParams* second = NewRequest(dir.File("S"), dir.File("R2"));
    EXPECT_FALSE(StartConversion(second));
    host.Open();
    WaitForConversion();
    EXPECT_FALSE(IsConversionRunning());
    EXPECT_EQ(host.message, "Procedure stopped.");
    EXPECT_EQ(host.total, 1);

    // Once it has returned the next run starts, with the stop flag cleared.
    host.message.clear();
    ASSERT_TRUE(StartConversion(second));
    WaitForConversion();
    EXPECT_EQ(host.message, "Procedure completed.");
    EXPECT_EQ(host.total, 2);
    EXPECT_EQ(ListFiles(dir.File("R2")), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

// The front end learns of the worker's end from `ended`, which comes once,
// after the run's last report, when a new run may start.
TEST(RequestTest, EndedComesAfterTheLastReportWithNoWorkerRunning) {
    TempDir dir;
    WriteSolidBmp(dir.File("S/a.bmp"), 2, 2);
    RecordingHost host;
    ScopedHost scoped(&host);
    std::promise<int32_t> seen;  // EnableConvert calls before it
    int32_t calls = 0;
    ASSERT_TRUE(StartConversion(NewRequest(dir.File("S"), dir.File("R")), [&] {
        if (++calls == 1) {
            seen.set_value(host.enableCalls);
        }
    }));
    EXPECT_EQ(seen.get_future().get(), 1);
    EXPECT_FALSE(IsConversionRunning());  // before the thread is joined
    WaitForConversion();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(host.message, "Procedure completed.");
}

}  // namespace
