// The option table over all its rows: names, values, read-back words, the
// run fingerprint, the dialog's rows, and --help made from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "cli/command_line.h"
#include "cli/run_id.h"
#include "image/format_table.h"

namespace {

using Words = std::vector<std::string>;

Words ReadBack(const OptionValues& values) {
    Words words;
    for (const OptionRow& row : OptionTable()) {
        if (row.readBack != nullptr) {
            row.readBack(values, words);
        }
    }
    return words;
}

// The values after the row alone, given its example.
CommandLine Applied(const OptionRow& row) {
    CommandLine line;
    std::string error;
    EXPECT_TRUE(row.apply(row.example, line, &error)) << row.name << ": " << error;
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
        const bool takesValue = row.argument != OptionArgument::None;
        EXPECT_EQ(row.example != nullptr, takesValue);
        if (takesValue) {
            EXPECT_NE(row.valueName, nullptr);
        }
        EXPECT_NE(row.apply, nullptr);
        EXPECT_EQ(row.dialogLabel != nullptr, row.control != DialogControl::None);
        EXPECT_EQ(row.dialogId != 0, row.control != DialogControl::None);
        EXPECT_EQ(row.choices != nullptr, row.control == DialogControl::Choice);
    }
    EXPECT_EQ(FindOption("nope"), nullptr);
}

// Every row's setting reads back as words of its own, which give the same
// setting again; the defaults read back as nothing.
TEST(OptionTableTest, EveryRowReadsBackWhatItApplies) {
    EXPECT_EQ(ReadBack(OptionValues{}), Words{});
    for (const OptionRow& row : OptionTable()) {
        SCOPED_TRACE(row.name);
        const CommandLine line = Applied(row);
        Words words;
        if (row.readBack == nullptr) {
            EXPECT_NE(ReadBack(line), Words{});  // --photo: its options' rows say it
            continue;
        }
        // --fill and --shrink-only say nothing without a size.
        CommandLine sized = line;
        sized.settings.resize = true;
        row.readBack(sized, words);
        ASSERT_FALSE(words.empty());
        CommandLine again;
        again.settings.resize = true;
        for (const std::string& word : words) {
            const std::string prefix = std::string("--") + row.name;
            ASSERT_EQ(word.rfind(prefix, 0), 0u) << word;
            const size_t equals = prefix.size();
            std::string error;
            if (word.size() == equals) {
                EXPECT_NE(row.argument, OptionArgument::Required) << word;
                EXPECT_TRUE(row.apply(nullptr, again, &error)) << error;
            } else {
                ASSERT_EQ(word[equals], '=') << word;
                EXPECT_TRUE(row.apply(word.c_str() + equals + 1, again, &error)) << error;
            }
        }
        Words back;
        row.readBack(again, back);
        EXPECT_EQ(back, words);
    }
}

// A row that shapes the results is part of the fingerprint; no other is.
TEST(OptionTableTest, ExactlyTheRowsThatShapeResultsChangeTheFingerprint) {
    const std::string plain = FingerprintRun(CommandLine{});
    for (const OptionRow& row : OptionTable()) {
        EXPECT_EQ(FingerprintRun(Applied(row)) != plain, row.shapesResults) << row.name;
    }
}

// Each choice's value is one the row takes.
TEST(OptionTableTest, DialogRowsAreTheMoreOptionsGroup) {
    std::set<int> ids;
    for (const OptionRow& row : OptionTable()) {
        if (row.control == DialogControl::None) {
            continue;
        }
        SCOPED_TRACE(row.name);
        ids.insert(row.dialogId);
        EXPECT_NE(std::string(row.dialogLabel).find('&'), std::string::npos);
        EXPECT_EQ(row.argument == OptionArgument::None, row.control == DialogControl::Check);
        if (row.control != DialogControl::Choice) {
            continue;
        }
        std::stringstream items(row.choices);
        int valued = 0;
        for (std::string item; std::getline(items, item, '|');) {
            const size_t equals = item.find('=');
            if (equals != std::string::npos) {
                OptionValues values;
                std::string error;
                EXPECT_TRUE(row.apply(item.c_str() + equals + 1, values, &error)) << item;
                ++valued;
            }
        }
        EXPECT_GE(valued, 2);
    }
    // IDC_RESAMPLING to IDC_NAME_PATTERN without the swatch, the counter and
    // the command line's own controls, and IDC_FOLLOW_LINKS.
    EXPECT_EQ(ids, std::set<int>({1101, 1102, 1103, 1104, 1105, 1106, 1108, 1112, 1113, 1114, 1115,
                                  1116, 1117, 1118, 1119, 1120, 1123}));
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

// --type's help and its dialog choices say what the format table holds.
TEST(OptionTableTest, TypeRowNamesTheFormatTablesTypes) {
    const OptionRow* type = FindOption("type");
    ASSERT_NE(type, nullptr);
    std::string help = type->help;
    std::replace(help.begin(), help.end(), '\n', ' ');
    EXPECT_NE(help.find(ResultTypeNames()), std::string::npos) << help;
    std::string choices;
    for (const FormatInfo* format : ResultTypes()) {
        if (!format->basicType) {
            choices += std::string("|") + format->name + "=" + std::string(format->typeNames[0]);
        }
    }
    EXPECT_EQ(std::string(type->choices), "None" + choices);
}

}  // namespace
