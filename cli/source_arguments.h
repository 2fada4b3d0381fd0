// What follows imgconv's options: SOURCE_FOLDER RESULT_FOLDER, FILE...
// RESULT_FOLDER, [SOURCE_FOLDER] RESULT_FOLDER with --files-from, or the
// result folder alone with --merge-reports; and the files such a run lists.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

// Sets the folders (absolute) or the source files of `line` from `words`.
// False with *error when they are too few or too many, when the source
// folder cannot be listed, or when the result folder cannot be written: a
// file is made there and removed (not checked for a dry run).
bool ReadSourceArguments(const std::vector<const char*>& words, CommandLine* line,
                         std::string* error);

// The files of a FILE... or --files-from run, each with its result folder:
// the result folder itself, or with a source folder the sub-folder that
// mirrors the file's place below it. Reads the list (stdin for "-"): one path
// per line, empty lines skipped, relative paths taken from the source folder
// when one is given. False with *error when the list cannot be read.
bool ListSourceFiles(const CommandLine& line, std::vector<ListedFile>* files, std::string* error);
