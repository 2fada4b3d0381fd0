// The option table over all its rows: names, value kinds, read-back words,
// the run fingerprint, and --help made from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "cli/command_line.h"
#include "cli/run_id.h"
#include "image/format_table.h"

namespace {

using Words = std::vector<std::string>;

// The values after the row alone, given its example.
CommandLine Applied(const OptionRow& row) {
    CommandLine line;
    std::string error;
    EXPECT_TRUE(ApplyOption(row, row.example, line, &error)) << row.name << ": " << error;
    return line;
}

TEST(OptionTableTest, RowsAreWellFormed) {
    std::set<std::string> names;
    std::set<char> letters;
    for (const OptionRow& row : OptionTable()) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_EQ(FindOption(row.name), &row);
        if (row.letter != 0) {
            EXPECT_TRUE(letters.insert(row.letter).second);
        }
        const bool takesValue = row.Argument() != OptionArgument::None;
        EXPECT_EQ(row.example != nullptr, takesValue);
        if (takesValue) {
            EXPECT_NE(row.valueName, nullptr);
        }
        // A row parses through its kind and field, or through its own code.
        const bool ownSyntax = row.kind == ValueKind::kColor || row.kind == ValueKind::kOther;
        if (ownSyntax) {
            EXPECT_NE(row.parse, nullptr);
            EXPECT_NE(row.readBack, nullptr);
        } else if (row.parse == nullptr) {
            EXPECT_TRUE(row.field.get != nullptr || row.field.getText != nullptr);
        }
        EXPECT_EQ(row.field.getText != nullptr, row.kind == ValueKind::kText);
        if (row.kind == ValueKind::kNumber) {
            EXPECT_LT(row.range.lowest, row.range.highest);
        }
        if (row.parse == nullptr && row.kind != ValueKind::kFlag && row.kind != ValueKind::kText) {
            EXPECT_NE(row.what, nullptr);  // its refusals name it
        }
    }
    EXPECT_EQ(FindOption("nope"), nullptr);
}

// Every row's setting reads back as words of its own, which give the same
// setting again; the defaults read back as nothing.
TEST(OptionTableTest, EveryRowReadsBackWhatItApplies) {
    EXPECT_EQ(ReadBackOptions(OptionValues{}), Words{});
    for (const OptionRow& row : OptionTable()) {
        SCOPED_TRACE(row.name);
        const CommandLine line = Applied(row);
        Words words;
        // --fill and --shrink-only say nothing without a size.
        CommandLine sized = line;
        sized.settings.resize = true;
        ReadBackOption(row, sized, words);
        if (words.empty()) {
            EXPECT_EQ(row.name, std::string("photo"));
            EXPECT_NE(ReadBackOptions(line), Words{});  // its options' rows say it
            continue;
        }
        CommandLine again;
        again.settings.resize = true;
        for (const std::string& word : words) {
            const std::string prefix = std::string("--") + row.name;
            ASSERT_EQ(word.rfind(prefix, 0), 0u) << word;
            const size_t equals = prefix.size();
            std::string error;
            if (word.size() == equals) {
                EXPECT_NE(row.Argument(), OptionArgument::Required) << word;
                EXPECT_TRUE(ApplyOption(row, nullptr, again, &error)) << error;
            } else {
                ASSERT_EQ(word[equals], '=') << word;
                EXPECT_TRUE(ApplyOption(row, word.c_str() + equals + 1, again, &error)) << error;
            }
        }
        Words back;
        ReadBackOption(row, again, back);
        EXPECT_EQ(back, words);
    }
}

// A row that shapes the results is part of the fingerprint; no other is.
// With a size, which --fill and --shrink-only need.
TEST(OptionTableTest, ExactlyTheRowsThatShapeResultsChangeTheFingerprint) {
    CommandLine sized;
    sized.settings.resize = true;
    sized.settings.width = 100;
    sized.settings.height = 80;
    const std::string plain = FingerprintRun(sized);
    for (const OptionRow& row : OptionTable()) {
        CommandLine line = sized;
        std::string error;
        ASSERT_TRUE(ApplyOption(row, row.example, line, &error)) << row.name << ": " << error;
        EXPECT_EQ(FingerprintRun(line) != plain, row.shapesResults) << row.name;
    }
}

// A typed row refuses what its kind does not take in the kind's words, and
// its help names the default and the range the row holds.
TEST(OptionTableTest, TypedRowsSayTheirRangeAndDefault) {
    struct Refusal {
        const char* option;
        const char* value;
        const char* error;
    };
    const Refusal refusals[] = {
        {"quality", "0", "invalid quality '0': expected a whole number from 1 to 100"},
        {"quality", "101", "invalid quality '101': expected a whole number from 1 to 100"},
        {"number-width", "10", "invalid number width '10': expected a whole number from 1 to 9"},
        {"jobs", "-1", "invalid number of jobs '-1': expected a whole number from 1 to 1024"},
        {"max-pixels", "1e6",
         "invalid number of pixels '1e6': expected a whole number, 0 for no "
         "limit"},
        {"max-memory", "1T",
         "invalid memory size '1T': expected a whole number of bytes, with K, "
         "M or G for KiB, MiB or GiB, 0 for no limit"},
        {"fit", "up", "invalid fit 'up': expected down or exact"},
    };
    for (const Refusal& refusal : refusals) {
        OptionValues values;
        std::string error;
        EXPECT_FALSE(ApplyOption(*FindOption(refusal.option), refusal.value, values, &error));
        EXPECT_EQ(error, refusal.error);
    }
    const auto help = [](const char* option) {
        std::string text = OptionHelp(*FindOption(option));
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    };
    EXPECT_NE(help("quality").find("from 1 to 100 (default 75)"), std::string::npos);
    EXPECT_EQ(DefaultValueText(*FindOption("quality")), std::to_string(ConvertExtras{}.quality));
    EXPECT_NE(help("max-pixels").find("(default " + std::to_string(kDefaultDecodeLimit) + ","),
              std::string::npos);
    EXPECT_EQ(DefaultValueText(*FindOption("max-memory")), "1G");
    EXPECT_EQ(RunOptions{}.maxMemory, uint64_t{1} << 30);
    EXPECT_EQ(DefaultValueText(*FindOption("fit")), "down");
}

// Every list of formats in the help is the format table's.
TEST(OptionTableTest, HelpListsFormatsFromTheTable) {
    struct Listed {
        const char* option;
        FormatFact fact;
        FormatListBy by;
        const char* lastJoin;
    };
    const Listed listed[] = {
        {"all-formats", FormatFact::kReadWithAllFormats, FormatListBy::kExtension, " and "},
        {"quality", FormatFact::kTakesQuality, FormatListBy::kName, " and "},
        {"lossless", FormatFact::kLossless, FormatListBy::kName, " and "},
        {"keep-alpha", FormatFact::kKeepsAlpha, FormatListBy::kName, " or "},
        {"keep-metadata", FormatFact::kKeepsProfile, FormatListBy::kName, ", "},
        {"keep-metadata", FormatFact::kKeepsExif, FormatListBy::kName, ", "},
    };
    for (const Listed& list : listed) {
        std::string help = OptionHelp(*FindOption(list.option));
        std::replace(help.begin(), help.end(), '\n', ' ');
        EXPECT_NE(help.find(FormatList(list.fact, list.by, list.lastJoin)), std::string::npos)
            << list.option << ": " << help;
        EXPECT_EQ(help.find('{'), std::string::npos) << help;
    }
}

// --help names every option once, in lines a terminal shows whole.
TEST(OptionTableTest, HelpListsEveryRowItDescribes) {
    const std::string help = HelpText();
    std::stringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
    for (const OptionRow& row : OptionTable()) {
        const std::string name = std::string("  --") + row.name;
        const std::string lettered = std::string("  -") + row.letter + ", --" + row.name;
        const bool listed = help.find(row.letter != 0 ? lettered : name) != std::string::npos;
        EXPECT_EQ(listed, row.help != nullptr) << row.name;
    }
}

// --type's help says what the format table holds.
TEST(OptionTableTest, TypeRowNamesTheFormatTablesTypes) {
    const OptionRow* type = FindOption("type");
    ASSERT_NE(type, nullptr);
    std::string help = OptionHelp(*type);
    std::replace(help.begin(), help.end(), '\n', ' ');
    EXPECT_NE(help.find(ResultTypeNames()), std::string::npos) << help;
}

}  // namespace
