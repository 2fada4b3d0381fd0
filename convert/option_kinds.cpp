// What a row's value kind gives it: parsing, read-back words, the default as
// typed, a refusal's words and the help's {…} words.
#include <algorithm>

#include "convert/option_table.h"
#include "convert/option_values.h"
#include "image/format_table.h"

namespace {

using Kind = ValueKind;

// A help line longer than this is wrapped again (a list made longer).
constexpr size_t kHelpWidth = 56;

// The values no option has touched, whose fields are the rows' defaults.
const OptionValues& Defaults() {
    // Built on the first call and const from then on, so a row's default is whatever OptionValues
    // initialises its field to, with no second list to keep in step.
    static const OptionValues kDefaults;
    return kDefaults;
}

std::string ValueText(const OptionRow& row, uint64_t value) {
    switch (row.kind) {
        case Kind::kNumber:
        case Kind::kCount:
            return std::to_string(value);
        case Kind::kByteSize:
            return MemorySizeText(value);
        case Kind::kChoice:
            // A choice is stored as its index in the row's list, so reordering the choices in the
            // table changes what a stored value means.
            return value < row.choices.size() && row.choices[value] != nullptr ? row.choices[value]
                                                                               : std::string();
        default:
            return {};
    }
}

// The lists of the format table that help texts and labels name.
struct FormatListWord {
    std::string_view word;
    FormatFact fact;
    FormatListBy by;
    std::string_view lastJoin;
};

constexpr FormatListWord kFormatListWords[] = {
    {"{default-formats}", FormatFact::kReadByDefault, FormatListBy::kExtension, " and "},
    {"{all-formats}", FormatFact::kReadWithAllFormats, FormatListBy::kExtension, " and "},
    {"{quality-formats}", FormatFact::kTakesQuality, FormatListBy::kName, " and "},
    {"{quality-format-list}", FormatFact::kTakesQuality, FormatListBy::kName, ", "},
    {"{lossless-formats}", FormatFact::kLossless, FormatListBy::kName, " and "},
    {"{alpha-formats}", FormatFact::kKeepsAlpha, FormatListBy::kName, " or "},
    {"{profile-formats}", FormatFact::kKeepsProfile, FormatListBy::kName, ", "},
    {"{exif-formats}", FormatFact::kKeepsExif, FormatListBy::kName, ", "},
};

void Replace(std::string& text, std::string_view word, const std::string& by) {
    // The search goes on behind the inserted text, so a replacement that holds the word itself is
    // not expanded again and the loop ends. The word must not be empty.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
        text.replace(at, word.size(), by);
        at += by.size();
    }
}

}  // namespace

std::string WrappedLines(const std::string& text, size_t width) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        while (line.size() > width) {
            // A space at index width still counts, so a piece can be exactly width long: "ab cd
            // ef" at width 5 is cut at index 5 into "ab cd" and "ef", and the space is dropped.
            size_t cut = line.rfind(' ', width);
            // A line with no space to cut at, or only a leading one, stays too long rather than
            // having a word split or an empty line put before it.
            if (cut == std::string_view::npos || cut == 0) {
                break;
            }
            out.append(line.substr(0, cut)).append("\n");
            line.remove_prefix(cut + 1);
        }
        out.append(line);
        if (end == text.size()) {
            break;
        }
        out.append("\n");
        start = end + 1;
    }
    return out;
}

bool ApplyOption(const OptionRow& row, const char* value, OptionValues& values,
                 std::string* error) {
    // The row's own parser gets the value as given, before bareValue could stand in, so a row with
    // an optional value has to handle null itself, as --fill does.
    if (row.parse != nullptr) {
        return row.parse(value, values, error);
    }
    // A bare --sharpen becomes "60" here and then passes the same range check as a typed amount.
    if (value == nullptr && row.kind != Kind::kFlag) {
        value = row.bareValue;
    }
    uint64_t parsed = 0;
    switch (row.kind) {
        case Kind::kFlag:
            parsed = 1;
            break;
        case Kind::kNumber: {
            int32_t number = 0;
            if (!ParseNumber(value, row.range.lowest, row.range.highest, &number)) {
                return RefuseValue(error, row.what, value, ExpectedValue(row));
            }
            // The number rows start their ranges at 1, so the cast keeps the value; a negative
            // lowest bound would wrap to a huge number here.
            parsed = uint64_t(number);
            break;
        }
        case Kind::kCount:
        case Kind::kByteSize:
            if (!(row.kind == Kind::kCount ? ParseCount(value, &parsed)
                                           : ParseMemorySize(value, &parsed))) {
                return RefuseValue(error, row.what, value, ExpectedValue(row));
            }
            break;
        case Kind::kChoice: {
            // Only the typed value is lowered, so the choices in the table must be lower case
            // themselves. --filter=Smooth ends the loop below with parsed at 1, the value stored
            // for smooth.
            const std::string lower = LowerCase(value);
            while (parsed < row.choices.size() && row.choices[parsed] != nullptr &&
                   lower != row.choices[parsed]) {
                ++parsed;
            }
            if (parsed == row.choices.size() || row.choices[parsed] == nullptr) {
                return RefuseValue(error, row.what, value, ExpectedValue(row));
            }
            break;
        }
        case Kind::kText:
            // Text goes through its own setter, so it leaves before the numeric set at the end.
            row.field.setText(values, value);
            return true;
        case Kind::kColor:
        case Kind::kOther:  // always parsed by the row
            break;
    }
    row.field.set(values, parsed);
    return true;
}

void ReadBackOption(const OptionRow& row, const OptionValues& values, OptionWords& words) {
    if (row.readBack != nullptr) {
        row.readBack(values, words);
        return;
    }
    const std::string option = std::string("--") + row.name;
    if (row.field.getText != nullptr) {
        if (const std::string& text = row.field.getText(values); !text.empty()) {
            words.push_back(option + "=" + text);
        }
        return;
    }
    // An option given its default value is not read back, just like one never given. A row without
    // a getter, such as --photo, adds no word of its own.
    if (row.field.get == nullptr || row.field.get(values) == row.field.get(Defaults())) {
        return;
    }
    words.push_back(row.kind == Kind::kFlag ? option
                                            : option + "=" + ValueText(row, row.field.get(values)));
}

OptionWords ReadBackOptions(const OptionValues& values, bool resultsOnly) {
    OptionWords words;
    // Words come out in table order, not in the order typed, so equal settings give equal words.
    for (const OptionRow& row : OptionTable()) {
        if (!resultsOnly || row.shapesResults) {
            ReadBackOption(row, values, words);
        }
    }
    return words;
}

std::string DefaultValueText(const OptionRow& row) {
    return row.field.get == nullptr ? std::string() : ValueText(row, row.field.get(Defaults()));
}

std::string ExpectedValue(const OptionRow& row) {
    switch (row.kind) {
        case Kind::kNumber:
            // For --sharpen this reads "a whole number of percent from 1 to 500"; without a unit
            // the middle part drops out.
            return std::string("a whole number ") +
                   (row.unit != nullptr ? std::string("of ") + row.unit + " " : "") + "from " +
                   std::to_string(row.range.lowest) + " to " + std::to_string(row.range.highest);
        case Kind::kCount:
            return "a whole number, 0 for no limit";
        case Kind::kByteSize:
            return "a whole number of bytes, with K, M or G for KiB, MiB or GiB, 0 for no limit";
        case Kind::kChoice: {
            std::string list;
            for (size_t i = 0; i < row.choices.size() && row.choices[i] != nullptr; ++i) {
                // Looking one entry ahead finds the end of a list that does not fill the array, so
                // two choices read "down or exact" and three would read "a, b or c".
                const bool last = i + 1 == row.choices.size() || row.choices[i + 1] == nullptr;
                list += std::string(i == 0 ? "" : last ? " or " : ", ") + row.choices[i];
            }
            return list;
        }
        case Kind::kColor:
            return kColorWords;
        default:
            return {};
    }
}

std::string WithFormatLists(std::string_view text) {
    std::string out(text);
    for (const FormatListWord& list : kFormatListWords) {
        if (out.find(list.word) != std::string::npos) {
            Replace(out, list.word, FormatList(list.fact, list.by, list.lastJoin));
        }
    }
    return out;
}

std::string OptionHelp(const OptionRow& row) {
    if (row.help == nullptr) {
        return {};
    }
    // Only the words named here and in kFormatListWords are replaced, which leaves the {name}, {n}
    // and {date} in the help of --name as typed. A new word must not collide with those.
    std::string text = WithFormatLists(row.help);
    Replace(text, "{type-names}", ResultTypeNames());
    Replace(text, "{default}", DefaultValueText(row));
    Replace(text, "{bare}", row.bareValue != nullptr ? row.bareValue : "");
    Replace(
        text, "{range}",
        "from " + std::to_string(row.range.lowest) + " to " + std::to_string(row.range.highest));
    // Wrapping comes last because the inserted lists and numbers change the length of the lines.
    return WrappedLines(text, kHelpWidth);
}
