// The parallel pipeline gives exactly what one worker gives: the same files,
// bytes, numbers and reports in the same order; only the time differs.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <new>
#include <thread>

#include "convert/pipeline.h"
#include "tests/support/convert_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The prepare callback returns three times its index, so the commit callback can tell that a value
// belongs to the index it came with. The commit side pushes to a plain vector without a lock, so
// the test relies on commits running one at a time, whatever the number of workers.
TEST(PipelineTest, CommitsEveryItemInOrderWithAnyNumberOfWorkers) {
    for (int32_t workers : {1, 2, 3, 8}) {
        std::vector<int32_t> committed;
        std::atomic<int32_t> busy{0};
        std::atomic<int32_t> mostBusy{0};
        RunPipeline<int32_t>(
            200, workers,
            [&](int32_t index) {
                const int32_t now = ++busy;
                int32_t seen = mostBusy.load();
                // This raises the shared maximum without a lock. When the exchange fails,
                // compare_exchange_weak loads the current maximum into seen. With now at 3,
                // another thread storing 2 leads to a new try, and another storing 4 ends the loop
                // because 3 is no longer larger.
                while (now > seen && !mostBusy.compare_exchange_weak(seen, now)) {
                }
                --busy;
                return index * 3;
            },
            [&](int32_t index, int32_t&& value) {
                EXPECT_EQ(value, index * 3);
                committed.push_back(index);
            },
            [] { return false; });
        ASSERT_EQ(committed.size(), 200u) << workers;
        for (int32_t i = 0; i < 200; ++i) {
            EXPECT_EQ(committed[size_t(i)], i);
        }
        // This is only an upper bound. The prepare step is so short that several workers may never
        // overlap, so the test can't demand that the peak be reached.
        EXPECT_LE(mostBusy.load(), std::max(workers, 1));
    }
}

TEST(PipelineTest, StopCommitsNothingMoreAndBoundsTheWorkAhead) {
    for (int32_t workers : {1, 4}) {
        std::atomic<int32_t> prepared{0};
        std::vector<int32_t> committed;
        std::atomic<bool> stop{false};  // read by the workers, as the stop flag is
        RunPipeline<int32_t>(
            1000, workers, [&](int32_t index) { return ++prepared, index; },
            [&](int32_t index, int32_t&&) {
                committed.push_back(index);
                // The flag goes up inside the commit of index 9. Indices 0 to 9 have been
                // committed by then, which gives the 10 expected below, and index 10 must not
                // follow.
                stop = index == 9;
            },
            [&] { return stop.load(); });
        EXPECT_EQ(committed.size(), 10u) << workers;
        // Workers run at most a window of 2 per worker ahead of the committer.
        EXPECT_LE(prepared.load(), 10 + 2 * workers) << workers;
    }
}

TEST(PipelineTest, ACommitThatThrowsJoinsTheWorkersAndGoesOnToTheCaller) {
    for (int32_t workers : {1, 4}) {
        std::atomic<int32_t> prepared{0};
        int32_t committed = 0;
        EXPECT_THROW(RunPipeline<int32_t>(
                         1000, workers, [&](int32_t index) { return ++prepared, index; },
                         [&](int32_t index, int32_t&&) {
                             // Counting comes before the throw, so the total of 10 includes the
                             // item whose commit failed.
                             ++committed;
                             if (index == 9) {
                                 throw std::bad_alloc();
                             }
                         },
                         [] { return false; }),
                     std::bad_alloc)
            << workers;
        EXPECT_EQ(committed, 10) << workers;
        // Joined: no worker prepares anything once the call has returned.
        const int32_t atReturn = prepared.load();
        EXPECT_LE(atReturn, 10 + 2 * workers) << workers;
        std::this_thread::yield();
        // The counter is read twice with a yield between, which gives a worker that was still
        // running a chance to raise it. Such a worker would also be using locals of this loop by
        // reference after they had gone.
        EXPECT_EQ(prepared.load(), atReturn) << workers;
    }
}

// Every report in the order it came.
struct LoggingHost : RecordingHost {
    std::vector<std::string> log;
    void ShowTotal(int32_t n) override { log.push_back("total " + std::to_string(n)); }
    void ShowTransferred(int32_t n) override {
        log.push_back("transferred " + std::to_string(n));
        // Nothing in LoggingHost calls onTransferred, so the hook that Convert sets for its stop
        // depends on passing this report on to the base class.
        RecordingHost::ShowTransferred(n);
    }
    void ShowSucceeded(int32_t n) override { log.push_back("succeeded " + std::to_string(n)); }
    void ShowFailed(int32_t n) override { log.push_back("failed " + std::to_string(n)); }
    void AddErrorImage(const std::string& text, const std::string& reason) override {
        log.push_back("error " + text + ": " + reason);
    }
    void ReportFailure(const std::string& source, const std::string& reason) override {
        log.push_back("failure " + source + ": " + reason);
    }
    void ShowMessage(const std::string& text, const std::string&, MessageIcon) override {
        log.push_back("message " + text);
    }
};

// Result files by relative path, with their bytes.
std::map<std::string, std::vector<uint8_t>> Tree(const std::string& folder) {
    // The keys are relative paths, so trees in two different folders can be compared. The sorted
    // map also removes the order of the directory iterator, which the standard leaves unspecified.
    std::map<std::string, std::vector<uint8_t>> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            tree[fs::relative(entry.path(), folder).string()] = ReadBytes(entry.path().string());
        }
    }
    return tree;
}

// SetUp builds one source tree S, Convert runs it into R1 or R4 and returns the host's log, and
// ExpectSame compares both logs and both result trees.
class SameResultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Palette and true-colour images, broken files, a name collision and
        // sub-folders: failures give numbers back, collisions fail the later job.
        WriteSolidBmp(S("a.bmp"), 40, 30);
        CRasterImage palette;
        FillPattern(palette, 20, 10, 8);
        ASSERT_TRUE(palette.Save(S("b.bmp").c_str(), FORMAT_BMP));
        ASSERT_TRUE(palette.Save(S("b.png").c_str(), FORMAT_PNG));
        // Three bytes are less than a BMP file header, so this source can't be decoded.
        WriteBytes(S("c.bmp"), {'B', 'M', 9});
        fs::create_directories(S("sub/deep"));
        for (int i = 0; i < 12; ++i) {
            CRasterImage image;
            // Each image has its own size, from 30 by 20 to 41 by 31. Images 0, 3, 6 and 9 have 8
            // bits per pixel and the others 24.
            FillPattern(image, 30 + i, 20 + i, i % 3 == 0 ? 8 : 24);
            // Odd numbers go into sub/deep, and 1, 5 and 9 become PNG. So 4 gives sub/p4.bmp, 5
            // gives sub/deep/p5.png and 7 gives sub/deep/p7.bmp.
            const std::string name = "sub/" + std::string(i % 2 ? "deep/" : "") + "p" +
                                     std::to_string(i) + (i % 4 == 1 ? ".png" : ".bmp");
            ASSERT_TRUE(image.Save(S(name).c_str(), i % 4 == 1 ? FORMAT_PNG : FORMAT_BMP));
        }
        WriteBytes(S("sub/z.png"), {1, 2, 3});
    }
    void TearDown() override {
        // The run options and the stop flag outlive the fixture, so they are put back here.
        // Otherwise a worker count or a requested stop would carry over into the next test.
        SetRunOptions(RunOptions{});
        g_stopRequested = false;
    }

    std::string S(const std::string& rest) const { return dir.File("S") + "/" + rest; }

    // Converts the tree with the given workers into its own folder.
    std::vector<std::string> Convert(const ConvertSettings& settings, int32_t workers,
                                     int32_t stopAfter = 0) {
        RunOptions run;
        run.workers = workers;
        SetRunOptions(run);
        LoggingHost host;
        // The stop is requested from inside a report and so falls at a job count, not at a moment
        // in time. That makes a stopped run comparable between one worker and four.
        host.onTransferred = [stopAfter](int32_t n) {
            if (n == stopAfter) {
                g_stopRequested = true;
            }
        };
        // Declared after the host it points to, so it is destroyed first and never outlasts it.
        ScopedHost scoped(&host);
        RunOnce(dir.File("S"), dir.File("R" + std::to_string(workers)), settings);
        return host.log;
    }

    void ExpectSame(const ConvertSettings& settings, int32_t stopAfter = 0) {
        const std::vector<std::string> one = Convert(settings, 1, stopAfter);
        std::vector<std::string> four = Convert(settings, 4, stopAfter);
        // Reasons may name the result folder, which differs.
        for (std::string& line : four) {
            // Each pass replaces one occurrence. The R1 path doesn't contain the R4 path, so
            // searching again from the start still comes to an end.
            for (size_t at; (at = line.find(dir.File("R4"))) != std::string::npos;) {
                line.replace(at, dir.File("R4").size(), dir.File("R1"));
            }
        }
        EXPECT_EQ(one, four);
        EXPECT_EQ(Tree(dir.File("R1")), Tree(dir.File("R4")));
        // Two empty trees would compare equal, so this makes sure the runs wrote something.
        EXPECT_FALSE(Tree(dir.File("R1")).empty());
        fs::remove_all(dir.File("R1"));
        fs::remove_all(dir.File("R4"));
    }

    TempDir dir;
};

ConvertSettings NumberedGif() {
    ConvertSettings settings = TypeSettings("gif");
    settings.options.convertNames = true;
    return settings;
}

// No source image is square, so fitting one into 16 by 16 with its proportions kept leaves an area
// for the fill colour.
ConvertSettings FittedPng() {
    ConvertSettings settings = TypeSettings("png");
    settings.resize = true;
    settings.width = 16;
    settings.height = 16;
    settings.options.fillFreeArea = true;
    settings.fillColor = RGB(10, 200, 30);
    return settings;
}

TEST_F(SameResultsTest, NumberedGifWithFailuresThatGiveNumbersBack) {
    ExpectSame(NumberedGif());
}

// b.bmp and b.png differ only in their extension, so both lead to the name b.jpg.
TEST_F(SameResultsTest, JpegWithANameCollision) {
    ExpectSame(TypeSettings("jpg"));
}

TEST_F(SameResultsTest, FittedAndFilledPng) {
    ExpectSame(FittedPng());
}

TEST_F(SameResultsTest, Copy) {
    ExpectSame(CopySettings());
}

// The source tree holds 17 files, so a stop at the fifth transfer falls well before the end of the
// queue.
TEST_F(SameResultsTest, BreakAfterFiveJobs) {
    ExpectSame(NumberedGif(), 5);
}

}  // namespace
