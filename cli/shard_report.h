// The reports of a run split over copies (--shard=K/N). Each copy writes
// RESULT/.imgconv/shard-K-of-N.tsv, atomically: a first line
// "#imgconv-shard K-1 N completed|stopped TOTAL skipped-line|-" and then one line per
// job (source, result, status ok|failed|skipped, reason), tab-separated, with
// tab, newline and backslash escaped. Reading them back checks that the set
// is whole: one N, every K once, no job twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShardRow {
    std::string source;
    std::string result;  // empty when the job failed before it was named
    std::string status;  // "ok", "failed" or "skipped"
    std::string reason;
};

struct ShardReport {
    int32_t index = 0;  // K - 1
    int32_t count = 0;  // N
    bool stopped = false;
    int32_t total = 0;         // the copy's jobs, committed or not
    bool skippedLine = false;  // the run printed "Skipped: N" (no-clobber)
    std::vector<ShardRow> rows;
};

std::string ShardReportPath(const std::string& resultFolder, int32_t index, int32_t count);

// False with *reason when the report cannot be written.
bool WriteShardReport(const std::string& resultFolder, const ShardReport& report,
                      std::string* reason);

// Every report in the result folder, ordered by K. False with *reason when
// one is missing, unreadable or malformed, the copies disagree on N, or a
// source appears twice.
bool ReadShardReports(const std::string& resultFolder, std::vector<ShardReport>* reports,
                      std::string* reason);
