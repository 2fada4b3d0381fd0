// The identity of a run split over copies (--shard=K/N): every copy of one
// run carries the same id, so that reports of an earlier or another run in
// the same result folder are never taken for this run's. The id is, in this
// order: --run-id, IMGCONV_RUN_ID, a Slurm array's SLURM_ARRAY_JOB_ID, or a
// fingerprint that every copy computes alike from what it was asked to do
// (the result-shaping options, N, and the scanned queue: each source's path
// below the source folder, size and modification time). Run ids are checked
// by IsValidRunId (convert/option_values.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandLine;
struct OptionValues;

// The id given to this copy from outside, or empty when none is (the
// fingerprint is then taken once the queue is known). False with *error
// when the environment's id is not a valid one.
bool RunIdFromEnvironment(std::string* id, std::string* error);

// "fp-" and 16 hex digits, from the options and N in `line` and the jobs in
// g_jobQueue; equal on every copy that scans the same unchanged tree with the
// same options. Every option row that shapes results counts by its read-back
// words, so a fingerprint holds for one version of the program.
std::string FingerprintRun(const CommandLine& line);

// The options that shape results as the option table reads them back
// ("--size=160x160"), --shard aside: its N is in every report's first line
// and its K differs from copy to copy. Every copy of one run has the same,
// whatever the run's id.
std::vector<std::string> ResultOptionWords(const OptionValues& values);
