#include "cli/run_id.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

// The rows the first versions hashed, by the fixed encoding of AddOptions.
constexpr std::string_view kEncodedRows[] = {
    "photo",        "size",        "fill",        "type",          "number",      "quality",
    "filter",       "shrink-only", "auto-orient", "keep-metadata", "background",  "no-clobber",
    "number-width", "max-pixels",  "max-memory",  "shard",         "progressive", "keep-dates",
    "strip-gps",    "strip",       "to-srgb",     "keep-alpha"};

void AddOptions(const OptionValues& values, CFingerprint& print) {
    const ConvertSettings& settings = values.settings;
    const ConvertOptions& options = settings.options;
    const ConvertExtras& extras = settings.extras;
    for (int64_t value : {int64_t{settings.resize},      int64_t{settings.width},
                          int64_t{settings.height},      int64_t{options.convertType},
                          int64_t{options.convertNames}, int64_t{options.fillFreeArea},
                          int64_t{settings.fillColor},   int64_t{extras.quality},
                          int64_t{extras.smoothFilter},  int64_t{extras.anyWidth},
                          int64_t{extras.anyHeight},     int64_t{extras.shrinkOnly},
                          int64_t{extras.autoOrient},    int64_t{extras.keepMetadata},
                          int64_t{extras.hasBackground}, int64_t{extras.background},
                          int64_t{extras.noClobber},     int64_t{extras.numberWidth},
                          int64_t(values.run.maxPixels), int64_t(values.run.maxMemory),
                          int64_t{values.run.shardCount}}) {
        print.Add(value);
    }
    // Added only when set, so that runs without them keep their fingerprints.
    const int64_t laterOptions = int64_t{extras.progressive} | int64_t{extras.keepDates} << 1 |
                                 int64_t{extras.stripGps} << 2 | int64_t{extras.strip} << 3 |
                                 int64_t{extras.toSrgb} << 4 | int64_t{extras.keepAlpha} << 5;
    if (laterOptions != 0) {
        print.Add(laterOptions);
    }
    print.Add(std::string(options.targetExt, strnlen(options.targetExt, sizeof options.targetExt)));
    // Every later row by its words, only when it has some.
    for (const OptionRow& row : OptionTable()) {
        if (!row.shapesResults || row.readBack == nullptr ||
            std::find(std::begin(kEncodedRows), std::end(kEncodedRows), row.name) !=
                std::end(kEncodedRows)) {
            continue;
        }
        std::vector<std::string> words;
        row.readBack(values, words);
        for (const std::string& word : words) {
            print.Add(word);
        }
    }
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
    std::vector<std::string> words;
    for (const OptionRow& row : OptionTable()) {
        if (row.shapesResults && row.readBack != nullptr && std::string_view(row.name) != "shard") {
            row.readBack(values, words);
        }
    }
    return words;
}
