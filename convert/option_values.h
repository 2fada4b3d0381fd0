// The values typed after imgconv's options, parsed and written back: whole
// numbers, byte counts, sizes, colours, result types, filters, shards and run
// ids. A parser takes the whole text or refuses it, leaving its output as it
// was unless it says otherwise; a writer gives text its parser takes back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/settings.h"

// ASCII letters in lower case, other bytes as they are.
std::string LowerCase(std::string_view text);

// Decimal digits only (no sign, no space); false on overflow.
bool ParseCount(std::string_view text, uint64_t* value);
bool ParseNumber(std::string_view text, int32_t lowest, int32_t highest, int32_t* value);

// A byte count with an optional K, M or G suffix (powers of 1024).
bool ParseMemorySize(std::string_view text, uint64_t* bytes);
// With the largest suffix that divides it: 1073741824 gives "1G".
std::string MemorySizeText(uint64_t bytes);

// "WxH", "Wx" or "xH" ('X' as well as 'x'): the settings' width, height,
// anyWidth and anyHeight; the sides may be set when it fails.
bool ParseSize(std::string_view text, ConvertSettings* settings);
std::string SizeText(const ConvertSettings& settings);

// A value refused in imgconv's words, "invalid WHAT 'VALUE': expected
// EXPECTED", into *error; false.
bool RefuseValue(std::string* error, const char* what, const char* value,
                 const std::string& expected);

// RRGGBB, #RRGGBB, #RGB, or a basic colour name in any letter case; what it
// takes, as a refusal says it.
constexpr char kColorWords[] = "RRGGBB, #RRGGBB, #RGB or a colour name";
bool ParseColor(std::string_view text, COLORREF* color);
std::string ColorText(COLORREF color);  // "rrggbb"

// A `--type` name of the format table in any letter case:
// convertType set and targetExt the result's extension.
bool ParseType(std::string_view text, ConvertOptions* options);

// "K/N" with 1 <= K <= N, or "auto/N" with K from JOB_COMPLETION_INDEX (+1)
// or SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN (+1). False with *error.
bool ParseShard(std::string_view text, RunOptions* run, std::string* error);
std::string ShardText(const RunOptions& run);  // "K/N"

// 1 to 128 characters from A-Z a-z 0-9 . _ : @ + = -
bool IsValidRunId(const std::string& id);
