#include "cli/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cli/run_id.h"
#include "cli/source_arguments.h"
#include "image/format_table.h"

namespace {

constexpr char kUsageLines[] =
    "Usage: imgconv [OPTION]... SOURCE_FOLDER RESULT_FOLDER\n"
    "  or:  imgconv [OPTION]... FILE... RESULT_FOLDER\n"
    "  or:  imgconv [OPTION]... --files-from=LIST [SOURCE_FOLDER] RESULT_FOLDER\n";

// A line the lists make longer is wrapped again at this many columns.
constexpr size_t kLineWidth = 79;

std::string UsageText() {
    return kUsageLines +
           WrappedLines(
               WithFormatLists("Converts every {default-formats} image below SOURCE_FOLDER\n"
                               "into the same sub-folder below RESULT_FOLDER. With no option the "
                               "images are\n"
                               "copied unchanged. Files named one by one go straight into "
                               "RESULT_FOLDER; a\n"
                               "LIST (one path per line, - for stdin) is read from SOURCE_FOLDER "
                               "when given,\n"
                               "and its results mirror their sub-folders there.\n"),
               kLineWidth) +
           "\n";
}

constexpr char kNotes[] =
    "\n"
    "COLOR is RRGGBB, #RRGGBB, #RGB or a basic colour name (black, silver, gray,\n"
    "white, maroon, red, purple, fuchsia, green, lime, olive, yellow, navy, blue,\n"
    "teal, aqua).\n"
    "\n"
    "For photos, e.g. a web export of a library:\n"
    "  imgconv -P -s 2048x2048 -t jpeg --to-srgb --strip-gps --keep-dates \\\n"
    "          --name='{date}-{name}' Photos Web\n"
    "\n"
    "Exit status: 0 all converted, 1 some failed or output not written, 2 usage\n"
    "error, 128 + N stopped by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP, 141\n"
    "stdout or stderr a pipe whose reader has gone).\n";

// An option's help text starts at this column; a longer name part pushes
// its first line two spaces past the name, or onto a line of its own when
// that would start it more than kMostOverhang columns late.
constexpr size_t kTextColumn = 23;
constexpr size_t kMostOverhang = 4;

// getopt_long's value for the row at index i without a letter.
constexpr int kFirstLongValue = 256;

// What getopt_long needs, made from the rows.
struct OptionSyntax {
    std::vector<option> longs;  // ending in the all-zero entry
    std::string shorts;         // ":" first: a missing argument is told apart
};

OptionSyntax MakeSyntax() {
    OptionSyntax syntax;
    syntax.shorts = ":";
    const std::span<const OptionRow> rows = OptionTable();
    for (size_t i = 0; i < rows.size(); ++i) {
        const OptionRow& row = rows[i];
        const OptionArgument argument = row.Argument();
        const int hasArgument = argument == OptionArgument::Required   ? required_argument
                                : argument == OptionArgument::Optional ? optional_argument
                                                                       : no_argument;
        syntax.longs.push_back(option{row.name, hasArgument, nullptr,
                                      row.letter != 0 ? row.letter : kFirstLongValue + int(i)});
        if (row.letter != 0) {
            syntax.shorts += row.letter;
            syntax.shorts += argument == OptionArgument::Required   ? ":"
                             : argument == OptionArgument::Optional ? "::"
                                                                    : "";
        }
    }
    syntax.longs.push_back(option{nullptr, 0, nullptr, 0});
    return syntax;
}

// The row getopt_long answered with; null for none.
const OptionRow* RowOf(int value) {
    const std::span<const OptionRow> rows = OptionTable();
    if (value >= kFirstLongValue) {
        return size_t(value - kFirstLongValue) < rows.size() ? &rows[value - kFirstLongValue]
                                                             : nullptr;
    }
    for (const OptionRow& row : rows) {
        if (row.letter != 0 && row.letter == value) {
            return &row;
        }
    }
    return nullptr;
}

// The row typed as exactly "--name" or "-l"; null for any other word.
const OptionRow* RowNamed(const std::string& word) {
    for (const OptionRow& row : OptionTable()) {
        if (word == std::string("--") + row.name ||
            (row.letter != 0 && word == std::string{'-', row.letter})) {
            return &row;
        }
    }
    return nullptr;
}

// The unknown option getopt stopped at: a short one by its letter (it may sit
// in a bundle such as -nz), a long one as typed.
std::string OptionName(const char* argument) {
    if (optopt != 0) {
        return std::string("-") + char(optopt);
    }
    return argument;
}

// Options whose argument may come as the next word: a long one typed whole,
// or a bundle of short options ending in one that takes an argument (-s, -nt).
bool TakesNextWord(const std::string& word) {
    if (word.rfind("--", 0) == 0) {
        const OptionRow* row = FindOption(std::string_view(word).substr(2));
        return row != nullptr && row->Argument() == OptionArgument::Required;
    }
    if (word.size() >= 2 && word[0] == '-') {
        for (size_t i = 1; i < word.size(); ++i) {
            const OptionRow* row = RowNamed(std::string{'-', word[i]});
            if (row != nullptr && row->Argument() == OptionArgument::Required) {
                return i == word.size() - 1;
            }
        }
    }
    return false;
}

// "-f COLOR" and "--fill COLOR" (an option whose value is optional, then a
// word that is a valid value for it) become "--fill=COLOR" when two folders
// remain without the word; otherwise the word is a folder.
std::vector<std::string> JoinOptionalValues(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    std::vector<size_t> positional;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--") {
            for (size_t j = i + 1; j < words.size(); ++j) {
                positional.push_back(j);
            }
            break;
        }
        if (TakesNextWord(words[i])) {
            ++i;
        } else if (words[i].empty() || words[i][0] != '-' || words[i] == "-") {
            positional.push_back(i);
        }
    }
    std::vector<std::string> joined;
    for (size_t i = 0; i < words.size(); ++i) {
        const OptionRow* row = RowNamed(words[i]);
        OptionValues scratch;
        std::string ignored;
        if (row != nullptr && row->Argument() == OptionArgument::Optional && i + 1 < words.size() &&
            positional.size() >= 3 &&
            std::find(positional.begin(), positional.end(), i + 1) != positional.end() &&
            ApplyOption(*row, words[i + 1].c_str(), scratch, &ignored)) {
            joined.push_back(std::string("--") + row->name + "=" + words[i + 1]);
            ++i;
        } else {
            joined.push_back(words[i]);
        }
    }
    return joined;
}

}  // namespace

std::string HelpText() {
    std::string text = UsageText();
    for (const OptionRow& row : OptionTable()) {
        if (row.help == nullptr) {
            continue;
        }
        std::string left = row.letter != 0 ? std::string("  -") + row.letter + ", " : "      ";
        left += std::string("--") + row.name;
        if (row.valueName != nullptr) {
            left += row.Argument() == OptionArgument::Required ? std::string("=") + row.valueName
                    : row.Argument() == OptionArgument::Optional
                        ? std::string("[=") + row.valueName + "]"
                        : std::string(" ") + row.valueName;
        }
        const std::string indent(kTextColumn, ' ');
        if (left.size() < kTextColumn) {
            left.resize(kTextColumn, ' ');
        } else if (left.size() + 2 <= kTextColumn + kMostOverhang) {
            left += "  ";
        } else {
            left += "\n" + indent;
        }
        text += left;
        const std::string help = OptionHelp(row);
        for (size_t line = 0;;) {
            const size_t end = help.find('\n', line);
            if (end == std::string::npos) {
                text += help.substr(line) + "\n";
                break;
            }
            text += help.substr(line, end - line) + "\n" + indent;
            line = end + 1;
        }
    }
    return text + kNotes;
}

bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* error) {
    static const OptionSyntax kSyntax = MakeSyntax();
    std::vector<std::string> words = JoinOptionalValues(argc, argv);
    std::vector<char*> arguments{argv[0]};
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    argc = int(arguments.size()) - 1;
    argv = arguments.data();

    opterr = 0;
    // 0, not 1: glibc then forgets the previous parse, whose bundle position
    // would point into words that are gone.
    optind = 0;
    int option;
    while ((option = getopt_long(argc, argv, kSyntax.shorts.c_str(), kSyntax.longs.data(),
                                 nullptr)) != -1) {
        if (option == ':') {
            *error = std::string("option '") + argv[optind - 1] + "' needs an argument";
            return false;
        }
        const OptionRow* row = RowOf(option);
        if (row == nullptr) {
            *error = "unknown option '" + OptionName(argv[optind - 1]) + "'";
            return false;
        }
        if (!ApplyOption(*row, row->Argument() == OptionArgument::None ? nullptr : optarg, *line,
                         error)) {
            return false;
        }
        // Help and version need nothing else.
        if (line->help || line->version) {
            return true;
        }
    }
    if (!FinishOptions(*line, error)) {
        return false;
    }
    if (line->run.shardCount > 0 && line->runId.empty() &&
        !RunIdFromEnvironment(&line->runId, error)) {
        return false;
    }
    return ReadSourceArguments(std::vector<const char*>(argv + optind, argv + argc), line, error);
}
