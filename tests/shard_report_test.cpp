/*
 * Writes a run's report to a temporary folder, reads it back and checks that rows and options
 * survive unchanged. Each row goes both into the lines to be written and into a plain vector,
 * which later serves as the expected value. Writing and reading must name the same folder and run
 * id.
 */
#include "cli/shard_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

using testing_support::TempDir;

// Enough rows to fill several of the report's blocks, with the characters it
// escapes in paths, reasons and options: what is read back is what was
// reported.
TEST(ShardReportTest, RowsSpanningBlocksReadBackAsReported) {
    TempDir dir;
    const std::string folder = dir.path().string();
    std::vector<ShardRow> rows;
    ShardLines lines;
    const std::string padding(200, 'p');
    for (int i = 0; i < 12000; ++i) {
        ShardRow row;
        row.source =
            "/src/" + padding + "/" + std::to_string(i) + (i % 997 == 0 ? "\ta\\b\n" : "") + ".bmp";
        row.result = i % 5 == 0 ? "" : "/out/" + padding + "/" + std::to_string(i) + ".png";
        // Failure is tested first, so row 35, divisible by both 5 and 7, is failed and not
        // skipped.
        row.status = i % 5 == 0 ? "failed" : i % 7 == 0 ? "skipped" : "ok";
        row.reason = i % 5 == 0 ? "cannot read:\tline\\one\nline two" : "";
        lines.Add(row.source, row.result, row.status.c_str(), row.reason);
        rows.push_back(row);
    }
    // Guards the test itself: with fewer blocks, rows crossing a block boundary would go untested.
    ASSERT_GT(lines.Blocks().size(), 2u);

    ShardReport report;
    report.runId = "fp-test";
    report.index = 0;
    report.count = 1;
    report.status = ShardStatus::kCompleted;
    report.total = int32_t(rows.size());
    report.options = {"--size=160x160", "--name=a b\\ c\td", "--fill=#FF0000"};
    std::string reason;
    ASSERT_TRUE(WriteShardReport(folder, report, lines, &reason)) << reason;

    RunReports read;
    std::vector<std::string> problems;
    ASSERT_TRUE(ReadRunReports(folder, "fp-test", &read, &problems))
        << (problems.empty() ? "" : problems[0]);
    ASSERT_EQ(read.shards.size(), 1u);
    const ShardReport& back = read.shards[0];
    EXPECT_EQ(back.total, report.total);
    EXPECT_EQ(back.options, report.options);
    // Must stop the test on a mismatch, since the loop indexes the rows read back by the expected
    // count.
    ASSERT_EQ(back.rows.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(back.rows[i].source, rows[i].source) << i;
        EXPECT_EQ(back.rows[i].result, rows[i].result) << i;
        EXPECT_EQ(back.rows[i].status, rows[i].status) << i;
        EXPECT_EQ(back.rows[i].reason, rows[i].reason) << i;
    }
}
