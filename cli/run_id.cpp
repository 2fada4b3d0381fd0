#include "cli/run_id.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "convert/job_queue.h"
#include "convert/option_values.h"
#include "convert/run_context.h"

namespace {

// FNV-1a, 64 bits: a fingerprint, not a defence against a chosen collision.
class CFingerprint {
public:
    void Add(const std::string& text) {
        for (unsigned char c : text) {
            m_hash = (m_hash ^ c) * 0x100000001b3ULL;
        }
        // A separator, so that "ab"+"c" and "a"+"bc" differ.
        m_hash = (m_hash ^ 0xff) * 0x100000001b3ULL;
    }
    void Add(int64_t value) { Add(std::to_string(value)); }
    uint64_t Get() const { return m_hash; }

private:
    uint64_t m_hash = 0xcbf29ce484222325ULL;
};

// Every row that shapes the results, by its read-back words (a setting left
// at its default adds nothing), and N: the copies differ in K alone.
void AddOptions(const OptionValues& values, CFingerprint& print) {
    for (const std::string& word : ResultOptionWords(values)) {
        print.Add(word);
    }
    print.Add(int64_t{values.run.shardCount});
}

}  // namespace

bool RunIdFromEnvironment(std::string* id, std::string* error) {
    if (const char* given = std::getenv("IMGCONV_RUN_ID")) {
        *id = given;
        if (!IsValidRunId(*id)) {
            *error = "invalid run id '" + *id + "' in IMGCONV_RUN_ID";
            return false;
        }
        return true;
    }
    if (const char* job = std::getenv("SLURM_ARRAY_JOB_ID")) {
        *id = std::string("slurm-") + job;
        if (!IsValidRunId(*id)) {
            *error = "invalid SLURM_ARRAY_JOB_ID '" + std::string(job) + "'";
            return false;
        }
        return true;
    }
    id->clear();
    return true;
}

std::string FingerprintRun(const CommandLine& line) {
    CFingerprint print;
    AddOptions(line, print);
    // Below the source folder, so that copies that mount the tree at other
    // places still agree.
    const size_t prefix = line.sourceFolder.size();
    for (int32_t position = 0; position < g_jobQueue.GetCount(); ++position) {
        const std::string sourceFile = g_jobQueue.SourceFile(position);
        print.Add(sourceFile.compare(0, prefix, line.sourceFolder) == 0 ? sourceFile.substr(prefix)
                                                                        : sourceFile);
        struct stat info {};
        if (stat(sourceFile.c_str(), &info) == 0) {
            print.Add(int64_t{info.st_size});
            print.Add(int64_t{info.st_mtim.tv_sec});
            print.Add(int64_t{info.st_mtim.tv_nsec});
        }
    }
    char text[24];
    std::snprintf(text, sizeof text, "fp-%016llx", static_cast<unsigned long long>(print.Get()));
    return text;
}

std::vector<std::string> ResultOptionWords(const OptionValues& values) {
    // The copies of a run differ in their shard alone.
    std::vector<std::string> words;
    for (const OptionRow& row : OptionTable()) {
        if (row.shapesResults && std::string_view(row.name) != "shard") {
            ReadBackOption(row, values, words);
        }
    }
    return words;
}
