// Every option of imgconv, one row each: its names, whether it takes a
// value, its --help text, how it writes its value into OptionValues, how it
// reads it back as command-line words, whether it shapes the results (the run
// fingerprint), and the dialog control that sets it, if any. The command
// line's parser, --help, the run fingerprint, the dialog's "More options"
// group and its command-line echo are all made from these rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/settings.h"

// What the options write: the run's settings plus the front end's own.
struct OptionValues {
    ConvertSettings settings{false, 0, 0, {}, RGB(255, 255, 255), {}};  // fill starts white
    RunOptions run;
    bool quiet = false, verbose = false, mergeReports = false, help = false, version = false;
    // --files-from: the list's path, "-" for stdin.
    std::string filesFrom;
    // With --shard: --run-id, IMGCONV_RUN_ID or SLURM_ARRAY_JOB_ID; empty
    // when the run is to be known by its fingerprint. With --merge-reports:
    // the run to merge, or empty for the latest.
    std::string runId;
    // Facts of the parse for FinishOptions.
    bool shrinkNamed = false;      // --shrink-only itself, not through --photo
    bool backgroundNamed = false;  // --background, "none" included
};

enum class OptionArgument : uint8_t { None, Required, Optional };
enum class DialogControl : uint8_t { None, Check, Choice, Number, Color, Text };

struct OptionRow {
    const char* name;  // long name without "--": "quality"
    char letter;       // short letter or 0
    OptionArgument argument;
    // "N", "WxH", "COLOR"; null for flags but --merge-reports, whose
    // RESULT_FOLDER --help shows after a space.
    const char* valueName;
    // The --help text ('\n' between its lines), also the dialog's tooltip;
    // null for --files-from, which the usage lines describe.
    const char* help;
    // value null for a flag or an absent optional value. False with *error
    // naming the problem.
    bool (*apply)(const char* value, OptionValues& values, std::string* error);
    // Appends the words that give the values' setting, e.g. "--quality=85";
    // nothing when the values hold the default. Null for --photo, whose
    // settings the rows of its five options read back.
    void (*readBack)(const OptionValues& values, std::vector<std::string>& words);
    bool shapesResults;   // part of the run fingerprint
    const char* example;  // a valid non-default value (null for a flag), for tests
    // The dialog's: the label with its mnemonic ("L&ossless"), null for
    // command-line-only options; the control; for Choice its items and their
    // values ("Nearest pixel=nearest|Smooth=smooth"; an item without a value
    // applies nothing); the control id (ui/converter_dlg.h IDC_*), 0 for none.
    // A Color control applies its colour when checked and "none" when not;
    // a Text field its text unless empty.
    const char* dialogLabel;
    DialogControl control;
    const char* choices;
    int dialogId;
};

std::span<const OptionRow> OptionTable();
// By long name; null when there is none.
const OptionRow* FindOption(std::string_view name);

// The cross-option checks and defaults, after every given row has applied
// its value: --fill and --shrink-only need --size, transparent pixels take
// the fill colour unless a background is named, --name goes with neither
// --number nor --shard, --no-clobber only with names that tell their source
// (NamesTellSource), --run-id needs --shard or --merge-reports. False with
// *error naming the problem.
bool FinishOptions(OptionValues& values, std::string* error);
