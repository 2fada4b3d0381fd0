// Every option of imgconv, one typed row each: its names, its value's kind
// (flag, number with its range, choice, colour, text, ...), the field it
// sets, its --help text and whether it shapes the results (the run
// fingerprint). A value's default is the field's own default in
// OptionValues; parsing, read-back words, the default in --help and the
// words of a refusal come from the kind, and a row whose value is special
// brings its own parse and read-back. The command line's parser, --help, the
// run fingerprint, the dialog's "More options" group (its controls are
// ui/'s) and its command-line echo are all made from these rows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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

enum class ValueKind : uint8_t {
    kFlag,      // a switch; its field set to 1
    kNumber,    // a whole number from `lowest` to `highest`
    kCount,     // a whole number, 0 for no limit
    kByteSize,  // bytes, with K, M or G for KiB, MiB or GiB
    kChoice,    // one of `choices`; the field takes its index
    kColor,     // a colour (option_values.h)
    kText,      // any text but the empty one
    kOther,     // its own syntax: sizes, result types, shards
};

// A field of OptionValues, reached through the struct that holds it; its
// value carried as a number (a flag, a count, a colour) or as text.
struct OptionField {
    uint64_t (*get)(const OptionValues& values) = nullptr;
    void (*set)(OptionValues& values, uint64_t value) = nullptr;
    const std::string& (*getText)(const OptionValues& values) = nullptr;
    void (*setText)(OptionValues& values, const std::string& value) = nullptr;
};

namespace option_field_detail {
// The struct of OptionValues that holds an Owner's fields.
template <class Owner, class Values>
auto& Of(Values& values) {
    if constexpr (std::is_same_v<Owner, ConvertSettings>) {
        return values.settings;
    } else if constexpr (std::is_same_v<Owner, ConvertOptions>) {
        return values.settings.options;
    } else if constexpr (std::is_same_v<Owner, ConvertExtras>) {
        return values.settings.extras;
    } else if constexpr (std::is_same_v<Owner, RunOptions>) {
        return values.run;
    } else {
        static_assert(std::is_same_v<Owner, OptionValues>);
        return values;
    }
}
template <auto Member>
struct Field;
template <class Owner, class Type, Type Owner::*Member>
struct Field<Member> {
    static constexpr OptionField Get() {
        if constexpr (std::is_same_v<Type, std::string>) {
            return {.getText = [](const OptionValues& values) -> const std::string& {
                        return Of<Owner>(values).*Member;
                    },
                    .setText = [](OptionValues& values,
                                  const std::string& value) { Of<Owner>(values).*Member = value; }};
        } else {
            return {
                .get =
                    [](const OptionValues& values) { return uint64_t(Of<Owner>(values).*Member); },
                .set = [](OptionValues& values,
                          uint64_t value) { Of<Owner>(values).*Member = Type(value); }};
        }
    }
};
}  // namespace option_field_detail

// The field a row sets: FieldOf<&ConvertExtras::quality>.
template <auto Member>
constexpr OptionField FieldOf = option_field_detail::Field<Member>::Get();

using OptionWords = std::vector<std::string>;

struct OptionRow {
    const char* name;  // long name without "--": "quality"
    // Part of the run fingerprint: what a result is depends on it. Rows
    // that only say how a run uses the machine or prints say false.
    bool shapesResults = true;
    char letter = 0;  // short letter or 0
    ValueKind kind = ValueKind::kFlag;
    bool optionalValue = false;  // "--fill" alone and "--fill=navy"
    // "N", "WxH", "COLOR"; null for flags but --merge-reports, whose
    // RESULT_FOLDER --help shows after a space.
    const char* valueName = nullptr;
    // The --help text, '\n' between its lines, also the dialog's tooltip;
    // null for --files-from, which the usage lines describe. {default},
    // {range} and {bare} stand for the row's words, {…-formats} for a list
    // made from the format table (OptionHelp).
    const char* help = nullptr;
    OptionField field = {};
    struct Range {
        int32_t lowest = 0, highest = 0;
    } range = {};                             // kNumber: the values it takes
    const char* unit = nullptr;               // kNumber: "percent"
    const char* bareValue = nullptr;          // an optional value's when the option comes alone
    std::array<const char*, 3> choices = {};  // kChoice: the values, by the field's value
    const char* what = nullptr;               // the value in a refusal: "number of jobs"
    const char* example = nullptr;            // a valid non-default value (null for a flag)
    // A row of its own syntax: the value (null for a flag or an absent
    // optional value) into `values`, false with *error naming the problem;
    // and the words that give the setting back, none for the default.
    bool (*parse)(const char* value, OptionValues& values, std::string* error) = nullptr;
    void (*readBack)(const OptionValues& values, OptionWords& words) = nullptr;

    OptionArgument Argument() const {
        return kind == ValueKind::kFlag ? OptionArgument::None
               : optionalValue          ? OptionArgument::Optional
                                        : OptionArgument::Required;
    }
};

std::span<const OptionRow> OptionTable();
// By long name; null when there is none.
const OptionRow* FindOption(std::string_view name);

// The row's value into `values`: `value` null for a flag or an absent
// optional value. False with *error naming the problem.
bool ApplyOption(const OptionRow& row, const char* value, OptionValues& values, std::string* error);
// Appends the words that give the row's setting in `values`, e.g.
// "--quality=85"; nothing for the default.
void ReadBackOption(const OptionRow& row, const OptionValues& values, OptionWords& words);
// Every row's words, in table order; only the rows that shape the results
// when `resultsOnly`.
OptionWords ReadBackOptions(const OptionValues& values, bool resultsOnly = false);

// The row's value when no option gives it, as the option would be typed
// ("75", "1G"); empty for a flag or a row of its own syntax.
std::string DefaultValueText(const OptionRow& row);
// What a value of the row must be, as a refusal says it after "expected ":
// "a whole number from 1 to 100".
std::string ExpectedValue(const OptionRow& row);
// The --help text with its {…} words filled in; lines longer than their
// neighbours allow are wrapped again.
std::string OptionHelp(const OptionRow& row);
// `text` with each {…-formats} list made from the format table.
std::string WithFormatLists(std::string_view text);
// `text` with each line longer than `width` broken at its last spaces that
// keep it within; a line that fits stays as written.
std::string WrappedLines(const std::string& text, size_t width);

// The cross-option checks and defaults, after every given row has applied
// its value: --fill and --shrink-only need --size, transparent pixels take
// the fill colour unless a background is named, --name goes with neither
// --number nor --shard, --no-clobber only with names that tell their source
// (NamesTellSource), --run-id needs --shard or --merge-reports. False with
// *error naming the problem.
bool FinishOptions(OptionValues& values, std::string* error);
