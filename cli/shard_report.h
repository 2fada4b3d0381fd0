// The reports of a run split over copies (--shard=K/N). Each copy writes
// RESULT/.imgconv/shard-K-of-N.tsv, atomically, twice: marked "running" when
// it starts (before its first job) and again when it ends, "completed" or
// "stopped" (with the first stop signal). A first line
// "#imgconv-shard RUN-ID K-1 N STATUS SIGNAL TOTAL skipped-line|- OPTIONS" and
// then one line per job (source, result, status ok|failed|skipped, reason),
// tab-separated, with tab, newline and backslash escaped. RUN-ID is "-"
// while the run's fingerprint is not yet known. OPTIONS are the words of the
// options that shape results (run_id.h), space-separated with their own
// spaces escaped, or "-" for none: a given id says nothing of them. Reports
// of earlier versions, which lack OPTIONS, are refused as such.
//
// Merging reads every report in the folder strictly: one run's reports (one
// id, one N, the same OPTIONS, every K once, no job twice) are taken; reports
// of other runs, and leftovers that cannot be read, are named and passed over
// unless they stand where a shard of the run should be.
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

enum class ShardStatus { kRunning, kCompleted, kStopped };

struct ShardReport {
    std::string runId;  // empty while not yet known
    int32_t index = 0;  // K - 1
    int32_t count = 0;  // N
    ShardStatus status = ShardStatus::kRunning;
    int32_t stopSignal = 0;            // with kStopped: the first stop signal (1 to 64)
    int32_t total = 0;                 // the copy's jobs, committed or not
    bool skippedLine = false;          // the run printed "Skipped: N" (no-clobber)
    std::vector<std::string> options;  // ResultOptionWords
    std::vector<ShardRow> rows;        // filled when a report is read
};

// A copy's job lines as its report writes them, escaped, in blocks of about a
// mebibyte: a copy of a million-file run keeps a quarter of a million, and
// four strings a row cost twice the text.
class ShardLines {
public:
    void Add(const std::string& source, const std::string& result, const char* status,
             const std::string& reason);
    const std::vector<std::string>& Blocks() const { return m_blocks; }

private:
    std::vector<std::string> m_blocks;
};

std::string ShardReportPath(const std::string& resultFolder, int32_t index, int32_t count);

// Replaces the copy's report: the first line from report, then jobs (report's
// rows are not written). False with *reason when it cannot be written.
bool WriteShardReport(const std::string& resultFolder, const ShardReport& report,
                      const ShardLines& jobs, std::string* reason);

// The reports of one run.
struct RunReports {
    std::string runId;
    std::vector<ShardReport> shards;   // every K once, ordered by K
    std::vector<std::string> ignored;  // "'PATH': why", for each report passed over
};

// The reports of run `runId`, or when it is empty of the run whose report
// was written last. True when every shard of that run has a report of it
// that is not "running", all with the same options. Otherwise false with one
// line per problem in
// *problems ("shard 2 of 3: ...", or what keeps any run from being chosen).
bool ReadRunReports(const std::string& resultFolder, const std::string& runId, RunReports* reports,
                    std::vector<std::string>* problems);
