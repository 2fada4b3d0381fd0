// A throw outside a job's own work ends the run, never the process: the run
// closes with its report and the reason, no half-written result stays, and
// the request block is freed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

#include "convert/request.h"
#include "convert/run_context.h"
#include "tests/support/convert_support.h"
#include "tests/support/test_support.h"

using namespace testing_support;

namespace {

// A host whose reports can throw, as a report that cannot allocate does.
struct ThrowingHost : RecordingHost {
    std::function<void(int32_t)> onSuccess;  // with the count of successes so far
    std::function<void()> onMessage;
    int32_t successes = 0;
    void ReportSuccess(const std::string&, const std::string&) override {
        if (onSuccess) {
            onSuccess(++successes);
        }
    }
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override {
        RecordingHost::ShowMessage(text, caption, icon);
        if (onMessage) {
            onMessage();
        }
    }
};

class RunBreaksTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        WriteSolidBmp(m_dir.File("S/a.bmp"), 4, 3);
        WriteBytes(m_dir.File("S/b.bmp"), {'B', 'M', 1, 2, 3});
        for (const char* name : {"c", "d", "e", "f", "g", "h"}) {
            WriteSolidBmp(m_dir.File(std::string("S/") + name + ".bmp"), 4, 3);
        }
        m_run.context.options.workers = GetParam();
        m_run.context.options.pauseWhileScanning = false;
        m_run.host = &m_host;
    }

    ConversionResult Run() {
        return RunConversion(m_run.context, m_dir.File("S"), m_dir.File("R"), TypeSettings("png"));
    }

    TempDir m_dir;
    OwnRunContext m_run;
    ThrowingHost m_host;
};

TEST_P(RunBreaksTest, AnAllocationFailureInTheCommitterEndsTheRunWithItsReport) {
    m_host.onSuccess = [](int32_t successes) {
        if (successes == 2) {
            throw std::bad_alloc();
        }
    };
    const ConversionResult result = Run();
    EXPECT_EQ(result.error, "out of memory");
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.succeeded, 2);
    EXPECT_EQ(result.failed, 1);
    // The second result was written before its report broke; nothing after
    // it, not even a temporary file a worker wrote ahead.
    EXPECT_EQ(ListFiles(m_dir.File("R")), (std::vector<std::string>{"a.png", "c.png"}));
    EXPECT_EQ(m_host.errorImages, std::vector<std::string>{m_dir.File("S/b.bmp")});
    EXPECT_EQ(m_host.message, "Procedure stopped.");
    EXPECT_EQ(m_host.icon, MessageIcon::Exclamation);
    EXPECT_EQ(m_host.enableCalls, 1);
    EXPECT_EQ(m_run.jobs.GetCount(), 0);
    EXPECT_EQ(m_run.failed.GetCount(), 0);
}

TEST_P(RunBreaksTest, AThrowInTheClosingReportsKeepsTheCounters) {
    m_host.onMessage = [] { throw 7; };
    const ConversionResult result = Run();
    EXPECT_EQ(result.error, "unexpected error");
    EXPECT_EQ(result.succeeded, 7);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(m_host.message, "Procedure completed.");
    EXPECT_EQ(m_run.jobs.GetCount(), 0);
}

TEST_P(RunBreaksTest, AThrowInTheScanEndsTheRunBeforeAnyJob) {
    m_host.onTotal = [](int32_t total) {
        if (total == 3) {
            throw std::runtime_error("the scan broke");
        }
    };
    const ConversionResult result = Run();
    EXPECT_EQ(result.error, "the scan broke");
    EXPECT_EQ(result.succeeded + result.failed, 0);
    EXPECT_TRUE(ListFiles(m_dir.File("R")).empty());
    EXPECT_EQ(m_run.jobs.GetCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, RunBreaksTest, ::testing::Values(1, 3));

TEST(ThreadProcBreaksTest, ABrokenRunReturnsOneAndFreesTheRequest) {
    TempDir dir;
    WriteSolidBmp(dir.File("S/a.bmp"), 2, 2);
    ThrowingHost host;
    host.onSuccess = [](int32_t) { throw std::bad_alloc(); };
    ScopedHost scoped(&host);
    g_stopRequested = false;
    auto* params = new ConvertParams{};
    std::strncpy(params->sourceFolder, dir.File("S").c_str(), sizeof params->sourceFolder - 1);
    std::strncpy(params->resultFolder, dir.File("R").c_str(), sizeof params->resultFolder - 1);
    params->settings = CopySettings();
    // The leak checker of the sanitizer build sees a block left behind.
    EXPECT_EQ(ConvertThreadProc(params), 1u);
    EXPECT_EQ(host.message, "Procedure stopped.");
    EXPECT_EQ(g_jobQueue.GetCount(), 0);
}

}  // namespace
