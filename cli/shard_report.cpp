/*
 * Saves the outcome of one copy of a split run as a line of settings plus one tab-separated line
 * per job, and later reassembles the copies' files into one run. Escape and JoinWords on the
 * writing side mirror Unescape, Fields and SplitWords on the reading side, so a change to one
 * needs the matching change in the other. Merging goes in stages: each candidate file becomes a
 * FoundReport, one run id and one shard count are settled, then each file is sorted into shards,
 * ignored files or problems. Nothing is shared between calls but the files themselves.
 */
#include "cli/shard_report.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "convert/folder_scan.h"
#include "convert/option_values.h"
#include "convert/progress_text.h"
#include "platform/result_file.h"

namespace {

// Begins with a slash because it is appended straight to the result folder.
constexpr char kFolder[] = "/.imgconv";
constexpr char kHeader[] = "#imgconv-shard";

// Keeps a field free of raw tabs and newlines, which separate fields and rows. The backslash has
// to be escaped as well: a source holding a literal backslash and "t" would otherwise come back
// from Unescape as a tab.
std::string Escape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Undoes Escape. A backslash before any character other than "t" or "n" yields that character
// itself, which covers the doubled backslash and also the escaped space that JoinWords adds. A
// lone backslash at the very end is kept as it is.
std::string Unescape(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            plain += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// The words as one field: each escaped, its spaces too, and joined by
// spaces; "-" for none.
std::string JoinWords(const std::vector<std::string>& words) {
    std::string field;
    for (const std::string& word : words) {
        field += field.empty() ? "" : " ";
        // Spaces are escaped after Escape has run, so the backslash added here is not doubled. The
        // word "a b" is stored with a backslash before its space, and SplitWords does not break it
        // there.
        for (char c : Escape(word)) {
            field += c == ' ' ? "\\ " : std::string(1, c);
        }
    }
    return field.empty() ? "-" : field;
}

std::vector<std::string> SplitWords(const std::string& field) {
    std::vector<std::string> words;
    if (field == "-") {
        return words;
    }
    std::string word;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == ' ') {
            words.push_back(Unescape(word));
            word.clear();
            continue;
        }
        // An escape pair is copied whole, backslash included, so an escaped space never reaches
        // the separator test above and Unescape still sees the pair. Decoding before splitting
        // would make the two kinds of space look the same.
        word += field[i];
        if (field[i] == '\\' && i + 1 < field.size()) {
            word += field[++i];
        }
    }
    // The last word has no space after it, so it is added here.
    words.push_back(Unescape(word));
    return words;
}

// The words of `a` that `b` lacks, or "none"; on one line.
std::string WordsMissingFrom(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::string text;
    for (const std::string& word : a) {
        if (std::find(b.begin(), b.end(), word) == b.end()) {
            text += (text.empty() ? "" : " ") + EscapeLineBreaks(word);
        }
    }
    return text.empty() ? "none" : text;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    // getline reports no empty field after a final tab. A job with an empty reason ends in one:
    // "a.png", "b.png", "ok" and a tab give three fields from the loop, and this adds the fourth
    // that ReadReport requires.
    if (!line.empty() && line.back() == '\t') {
        fields.emplace_back();
    }
    return fields;
}

// Accepts 0 to INT32_MAX and leaves *value untouched on failure. errno is cleared first because
// strtol sets it on overflow but does not reset it on success. Empty text needs its own test,
// since the end pointer then stands on the terminator just as after a full parse.
bool ParseInt(const std::string& text, int32_t* value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || parsed < 0 || parsed > INT32_MAX) {
        return false;
    }
    *value = int32_t(parsed);
    return true;
}

// In the order of ShardStatus: ParseStatus casts the position to the enum and WriteShardReport
// indexes by the enum, so a new status must take the same place in both.
constexpr const char* kStatusTexts[] = {"running", "completed", "stopped"};
// Keeps the merged exit status, 128 plus the signal, at 192 or below, within the one byte an exit
// status has.
constexpr int32_t kHighestSignal = 64;

bool ParseStatus(const std::string& text, ShardStatus* status) {
    for (size_t i = 0; i < std::size(kStatusTexts); ++i) {
        if (text == kStatusTexts[i]) {
            *status = ShardStatus(i);
            return true;
        }
    }
    return false;
}

// "shard-K-of-N.tsv", 1 <= K <= N.
bool ParseReportName(const std::string& name, int32_t* index, int32_t* count) {
    constexpr size_t kPrefix = sizeof "shard-" - 1;
    const size_t of = name.find("-of-", kPrefix);
    constexpr size_t kSuffix = sizeof ".tsv" - 1;
    int32_t k = 0;
    // The length test comes before the subtractions, which are unsigned and would wrap on a short
    // name. For "shard-2-of-3.tsv" the "-of-" is found at 7 and the size is 16, so K is the 1
    // character at 6 and N the 16 - 4 - 7 - 4 = 1 character at 11; the index becomes 1 and the
    // count 3. *count may already be set when the result is false.
    if (name.rfind("shard-", 0) != 0 || of == std::string::npos || name.size() < of + 4 + kSuffix ||
        name.compare(name.size() - kSuffix, kSuffix, ".tsv") != 0 ||
        !ParseInt(name.substr(kPrefix, of - kPrefix), &k) ||
        !ParseInt(name.substr(of + 4, name.size() - kSuffix - of - 4), count) || k < 1 ||
        k > *count) {
        return false;
    }
    *index = k - 1;
    return true;
}

// False with *reason saying what is wrong with the file.
bool ReadReport(const std::string& path, ShardReport* report, std::string* reason) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        *reason = "cannot be read";
        return false;
    }
    // Fields in order: marker, run id, K - 1, N, status, stop signal, total, skipped-line mark,
    // options. WriteShardReport writes the same order.
    const std::vector<std::string> header = Fields(line);
    constexpr size_t kEarlierFields = 8;  // before the options were recorded
    // Tested before the general field count, so that this one layout gets a message telling the
    // user what to do.
    if (header.size() == kEarlierFields && header[0] == kHeader) {
        *reason =
            "is the report of an earlier version, which does not record the options: "
            "run that shard again";
        return false;
    }
    if (header.size() != kEarlierFields + 1 || header[0] != kHeader) {
        *reason = "is not a shard report of this version";
        return false;
    }
    report->runId = header[1] == "-" ? "" : header[1];
    if ((!report->runId.empty() && !IsValidRunId(report->runId)) ||
        !ParseInt(header[2], &report->index) || !ParseInt(header[3], &report->count) ||
        !ParseStatus(header[4], &report->status) || !ParseInt(header[5], &report->stopSignal) ||
        !ParseInt(header[6], &report->total) || (header[7] != "-" && header[7] != "skipped-line")) {
        *reason = "has a malformed first line";
        return false;
    }
    const bool stopped = report->status == ShardStatus::kStopped;
    // A signal above 0 and the status "stopped" must come together: "completed" with 15 and
    // "stopped" with 0 are both refused.
    if (stopped != (report->stopSignal > 0) || report->stopSignal > kHighestSignal) {
        *reason = "has a stop signal that does not fit its status";
        return false;
    }
    report->skippedLine = header[7] == "skipped-line";
    report->options = SplitWords(header[8]);
    int32_t number = 1;
    while (std::getline(in, line)) {
        ++number;
        const std::vector<std::string> fields = Fields(line);
        // One bad row refuses the whole report, so a damaged file cannot add partial counts to a
        // merge. Rows read before it stay in *report, which is why callers go by the result.
        if (fields.size() != 4 ||
            (fields[2] != "ok" && fields[2] != "failed" && fields[2] != "skipped")) {
            *reason = "has a malformed line " + std::to_string(number);
            return false;
        }
        report->rows.push_back(
            ShardRow{Unescape(fields[0]), Unescape(fields[1]), fields[2], Unescape(fields[3])});
    }
    return true;
}

// One file named like a report, read or not.
struct FoundReport {
    std::string path;
    bool named = false;  // the name gives K and N
    int32_t index = 0;
    int32_t count = 0;
    bool read = false;
    std::string why;  // when not read
    ShardReport report;
    timespec written{};
};

FoundReport FindReport(const std::string& folder, const std::string& name) {
    FoundReport found;
    found.path = folder + "/" + name;
    found.named = ParseReportName(name, &found.index, &found.count);
    struct stat info {};
    if (stat(found.path.c_str(), &info) == 0) {
        // When stat fails the time stays zero, so the report loses to any later one when the
        // newest run is chosen.
        found.written = info.st_mtim;
    }
    if (!found.named) {
        found.why = "is not named shard-K-of-N.tsv";
    } else if (ReadReport(found.path, &found.report, &found.why)) {
        // The name and the first line must agree on K and N. A report copied to another shard's
        // name is thus refused instead of standing in for that shard.
        found.read = found.report.index == found.index && found.report.count == found.count;
        if (!found.read) {
            found.why = "holds the report of shard " + std::to_string(found.report.index + 1) +
                        " of " + std::to_string(found.report.count);
        }
    }
    return found;
}

bool IsLater(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Why a report that stands where a shard of the run should be is not one.
std::string WhyNotTheRuns(const FoundReport& found) {
    // Comes first because the contents of a report that was not read may be half filled.
    if (!found.read) {
        return "'" + found.path + "' " + found.why;
    }
    if (found.report.runId.empty()) {
        return "still running (its run not yet known), or killed";
    }
    return "the report is of another run ('" + found.report.runId + "')";
}

}  // namespace

std::string ShardReportPath(const std::string& resultFolder, int32_t index, int32_t count) {
    return resultFolder + kFolder + "/shard-" + std::to_string(index + 1) + "-of-" +
           std::to_string(count) + ".tsv";
}

void ShardLines::Add(const std::string& source, const std::string& result, const char* status,
                     const std::string& reason) {
    constexpr size_t kBlock = size_t{1} << 20;
    // The status goes in unescaped, so it must be a plain word; ReadReport accepts only "ok",
    // "failed" and "skipped".
    std::string line =
        Escape(source) + "\t" + Escape(result) + "\t" + status + "\t" + Escape(reason) + "\n";
    // A line is never split between blocks. A new block is started when the line would not fit,
    // and its reserve covers a line longer than a mebibyte, so appending does not reallocate and
    // copy a block.
    if (m_blocks.empty() || m_blocks.back().size() + line.size() > kBlock) {
        m_blocks.emplace_back().reserve(std::max(kBlock, line.size()));
    }
    m_blocks.back() += line;
}

bool WriteShardReport(const std::string& resultFolder, const ShardReport& report,
                      const ShardLines& jobs, std::string* reason) {
    EnsureDirectories(resultFolder + kFolder + "/");
    std::string text = std::string(kHeader) + "\t" + (report.runId.empty() ? "-" : report.runId) +
                       "\t" + std::to_string(report.index) + "\t" + std::to_string(report.count) +
                       "\t" + kStatusTexts[int(report.status)] + "\t" +
                       std::to_string(report.stopSignal) + "\t" + std::to_string(report.total) +
                       "\t" + (report.skippedLine ? "skipped-line" : "-") + "\t" +
                       JoinWords(report.options) + "\n";
    CTemporaryFile file;
    if (!file.Create(ShardReportPath(resultFolder, report.index, report.count), reason)) {
        return false;
    }
    constexpr char kWhat[] = "cannot write the shard report";
    if (!file.WriteAll(text.data(), text.size(), kWhat, reason)) {
        return false;
    }
    for (const std::string& block : jobs.Blocks()) {
        if (!file.WriteAll(block.data(), block.size(), kWhat, reason)) {
            return false;
        }
    }
    // Reached only once the first line and every block are written; each earlier failure returns
    // with the file uncommitted.
    return file.Commit(reason);
}

bool ReadRunReports(const std::string& resultFolder, const std::string& runId, RunReports* reports,
                    std::vector<std::string>* problems) {
    const std::string folder = resultFolder + kFolder;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        problems->push_back("no shard reports in '" + resultFolder + "': " + std::strerror(errno));
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Only the start and end of the name are tested here, so that a misnamed file such as
        // "shard-x.tsv" is still listed with its reason.
        if (name.rfind("shard-", 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".tsv") == 0) {
            names.push_back(name);
        }
    }
    closedir(dir);
    // readdir gives no fixed order. Sorting makes the messages repeatable and settles equal times
    // below in favour of the first name.
    std::sort(names.begin(), names.end());
    std::vector<FoundReport> found;
    found.reserve(names.size());
    for (const std::string& name : names) {
        found.push_back(FindReport(folder, name));
    }

    // The run: the one asked for, else the one whose report was written last.
    reports->runId = runId;
    timespec latest{};
    for (const FoundReport& report : found) {
        if (runId.empty() && report.read && !report.report.runId.empty() &&
            (reports->runId.empty() || IsLater(report.written, latest))) {
            reports->runId = report.report.runId;
            latest = report.written;
        }
    }
    std::set<int32_t> counts;
    for (const FoundReport& report : found) {
        // When no run could be chosen the id is empty, as it is in a report still waiting for its
        // fingerprint; without the last test those would count as one run.
        if (report.read && report.report.runId == reports->runId && !reports->runId.empty()) {
            counts.insert(report.count);
        }
    }
    // An empty set means no usable report of the run; two or more values mean its copies were
    // started with different N.
    if (counts.size() != 1) {
        if (found.empty()) {
            problems->push_back("no shard reports in '" + folder + "'");
        } else if (counts.empty() && !runId.empty()) {
            problems->push_back("no shard report of run '" + runId + "' in '" + folder + "'");
        } else if (counts.empty()) {
            problems->push_back("no shard report in '" + folder +
                                "' names its run: every copy is still running or was killed");
        } else {
            problems->push_back("the reports of run '" + reports->runId +
                                "' disagree on the number of shards");
        }
        for (const FoundReport& report : found) {
            reports->ignored.push_back(
                "'" + report.path + "' " +
                (report.read ? "is of run '" + report.report.runId + "'" : report.why));
        }
        return false;
    }
    const int32_t count = *counts.begin();

    std::map<int32_t, const FoundReport*> atIndex;  // K - 1 -> the file named so
    for (const FoundReport& report : found) {
        // Goes by the name alone, so an unreadable file or another run's report in a needed place
        // becomes a problem below, not an ignored file. The stored pointers rely on `found` not
        // growing any more.
        if (report.named && report.count == count) {
            atIndex[report.index] = &report;
        } else if (report.read) {
            reports->ignored.push_back("'" + report.path + "' is of " +
                                       (report.report.runId.empty()
                                            ? std::string("a run not yet known")
                                            : "run '" + report.report.runId + "'"));
        } else {
            reports->ignored.push_back("'" + report.path + "' " + report.why);
        }
    }
    const std::string ofCount = " of " + std::to_string(count) + ": ";
    // Walks K in number order, which gives shards and problems that order too; the sorted names
    // would put shard 10 before shard 2.
    for (int32_t index = 0; index < count; ++index) {
        const auto at = atIndex.find(index);
        const std::string shard = "shard " + std::to_string(index + 1) + ofCount;
        if (at == atIndex.end()) {
            problems->push_back(shard + "no report");
        } else if (!at->second->read || at->second->report.runId != reports->runId) {
            problems->push_back(shard + WhyNotTheRuns(*at->second));
        } else if (at->second->report.status == ShardStatus::kRunning) {
            problems->push_back(shard + "still running, or killed before its final report");
        } else {
            // A stopped shard is taken as well as a completed one; MergeReports turns its signal
            // into the exit status.
            reports->shards.push_back(at->second->report);
        }
    }
    // A given id says nothing of the options: copies asked for other results
    // are not one run.
    for (const ShardReport& report : reports->shards) {
        const ShardReport& first = reports->shards.front();
        // Each shard is compared with the first one present. If shard 2 has "--size=80x80" and
        // shard 1 "--size=160x160", the message names the first "where shard 1 has" the second; a
        // side with nothing extra reads "none".
        if (report.options != first.options) {
            const std::string other = "shard " + std::to_string(first.index + 1);
            problems->push_back(
                "shard " + std::to_string(report.index + 1) + ofCount + "its options differ from " +
                other + "'s: " + WordsMissingFrom(report.options, first.options) + " where " +
                other + " has " + WordsMissingFrom(first.options, report.options));
        }
    }
    std::set<std::string> sources;
    for (const ShardReport& report : reports->shards) {
        for (const ShardRow& row : report.rows) {
            if (!sources.insert(row.source).second) {
                problems->push_back("'" + row.source + "' appears in more than one shard report");
            }
        }
    }
    // Any line in *problems makes the result false, so the caller must pass the vector in empty.
    // On false, shards may still hold the reports that were accepted.
    return problems->empty();
}
