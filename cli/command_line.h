// The options of imgconv: parsed into the settings of one run and two folder
// paths made absolute. A malformed option or argument yields one message that
// names the problem.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/request.h"

struct CommandLine {
    ConvertSettings settings{};
    std::string sourceFolder;
    std::string resultFolder;
    // FILE... RESULT_FOLDER: the files, made absolute; empty for a folder run.
    std::vector<std::string> sourceFiles;
    // --files-from: the list's path, "-" for stdin; sourceFolder may be empty.
    std::string filesFrom;
    RunOptions run;
    bool quiet = false;
    bool verbose = false;
    // --merge-reports: no run; the shard reports in reportFolder are summed.
    bool mergeReports = false;
    std::string reportFolder;
    // With --shard: --run-id, IMGCONV_RUN_ID or SLURM_ARRAY_JOB_ID; empty
    // when the run is to be known by its fingerprint. With --merge-reports:
    // the run to merge, or empty for the latest.
    std::string runId;
    bool help = false;
    bool version = false;
};

// False with *error set on a usage error. With --help or --version the
// folders are not required; with --merge-reports only the result folder is.
// --shard=auto/N reads K from JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID.
// --run-id goes with --shard or --merge-reports only.
bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* error);

// The files of a FILE... or --files-from run, each with its result folder:
// the result folder itself, or with a source folder the sub-folder that
// mirrors the file's place below it. Reads the list (stdin for "-"): one path
// per line, empty lines skipped, relative paths taken from the source folder
// when one is given. False with *error when the list cannot be read.
bool ListSourceFiles(const CommandLine& line, std::vector<ListedFile>* files, std::string* error);

extern const char kUsageText[];
