// The options of imgconv: parsed by the rows of the option table
// (convert/option_table.h) into the settings of one run, and the folders and
// files after them made absolute. A malformed option or argument yields one
// message that names the problem.
#pragma once

#include <string>
#include <vector>

#include "convert/option_table.h"

struct CommandLine : OptionValues {
    std::string sourceFolder;
    std::string resultFolder;
    // FILE... RESULT_FOLDER: the files, made absolute; empty for a folder run.
    // With --files-from sourceFolder may be empty.
    std::vector<std::string> sourceFiles;
    // --merge-reports: no run; the shard reports in reportFolder are summed.
    std::string reportFolder;
};

// False with *error set on a usage error. With --help or --version the
// folders are not required; with --merge-reports only the result folder is.
// --shard=auto/N reads K from JOB_COMPLETION_INDEX or SLURM_ARRAY_TASK_ID.
// --run-id goes with --shard or --merge-reports only.
bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* error);

// imgconv --help: the usage lines, one entry per option row, the notes.
std::string HelpText();
