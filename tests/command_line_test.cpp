// The options people type: sizes, colours, types and the extra settings,
// parsed into one run's settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/command_line.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// Gives each test its own temporary folder and turns short word lists into the argument array a
// real program start would get. Tests go through Parse, or through ExtrasOf when just the extra
// settings matter.
class CommandLineTest : public ::testing::Test {
protected:
    // "R" is not made here, so a result folder need not exist beforehand. "red" is both a folder
    // and a colour name, which the --fill test depends on.
    void SetUp() override {
        fs::create_directories(dir.path() / "S");
        fs::create_directories(dir.path() / "red");
    }
    // Parses the words; "@S", "@R" and "@red" stand for folders of the test.
    bool Parse(std::vector<std::string> words, CommandLine* line, std::string* error = nullptr) {
        // Stands in the program's own place, argv[0], so the typed words start at index 1.
        std::vector<std::string> argv = {"imgconv"};
        for (std::string& word : words) {
            // Only a leading @ is replaced, so a folder inside an option such as "--x=@S" would
            // stay as it is.
            if (!word.empty() && word[0] == '@') {
                word = (dir.path() / word.substr(1)).string();
            }
            argv.push_back(word);
        }
        // Pointers are collected once argv is complete: adding a word can move the strings, and
        // the text of short ones with them.
        std::vector<char*> pointers;
        for (std::string& word : argv) {
            pointers.push_back(word.data());
        }
        // The array ends in a null pointer as main's does, and the count passed below leaves it
        // out.
        pointers.push_back(nullptr);
        std::string ignored;
        // The parser gets a string to write its message to even when the test does not want it.
        return ParseCommandLine(int(argv.size()), pointers.data(), line,
                                error != nullptr ? error : &ignored);
    }
    std::string Folder(const char* name) const { return (dir.path() / name).string(); }
    // The settings `options` give before a source and a result folder.
    ConvertExtras ExtrasOf(std::vector<std::string> options) {
        // The folders go last, so callers list just the options. A failed parse is reported here,
        // but the extras are returned all the same.
        options.insert(options.end(), {"@S", "@R"});
        CommandLine line;
        std::string error;
        EXPECT_TRUE(Parse(options, &line, &error)) << options[0] << ": " << error;
        return line.settings.extras;
    }

    TempDir dir;
};

// A side left out is expected as 0 with its "any" flag set: "800x" is width 800 and any height.
struct SizeCase {
    const char* text;
    int32_t width;
    int32_t height;
    bool anyWidth;
    bool anyHeight;
};

TEST_F(CommandLineTest, SizesFitOneOrBothSides) {
    const SizeCase cases[] = {{"800x600", 800, 600, false, false},
                              {"800X600", 800, 600, false, false},
                              {"800x", 800, 0, false, true},
                              {"x600", 0, 600, true, false}};
    for (const SizeCase& c : cases) {
        CommandLine line;
        ASSERT_TRUE(Parse({"--size", c.text, "@S", "@R"}, &line)) << c.text;
        EXPECT_TRUE(line.settings.resize);
        EXPECT_EQ(line.settings.width, c.width) << c.text;
        EXPECT_EQ(line.settings.height, c.height) << c.text;
        EXPECT_EQ(line.settings.extras.anyWidth, c.anyWidth) << c.text;
        EXPECT_EQ(line.settings.extras.anyHeight, c.anyHeight) << c.text;
    }
    // In turn: no side at all, a zero width, a zero height, letters, no "x", and a negative width.
    for (const char* bad : {"x", "0x5", "5x0", "axb", "800", "-5x5"}) {
        CommandLine line;
        EXPECT_FALSE(Parse({"--size", bad, "@S", "@R"}, &line)) << bad;
    }
}

TEST_F(CommandLineTest, ColoursAsHexShortHexAndNames) {
    // Short hex doubles each digit: "#f80" is ff 88 00, so green is 136, not the 128 of "ff8000".
    const std::pair<const char*, COLORREF> cases[] = {
        {"ff8000", RGB(255, 128, 0)}, {"#FF8000", RGB(255, 128, 0)}, {"#f80", RGB(255, 136, 0)},
        {"Navy", RGB(0, 0, 128)},     {"aqua", RGB(0, 255, 255)},    {"#000", RGB(0, 0, 0)}};
    for (const auto& [text, color] : cases) {
        CommandLine line;
        // The same text goes to --fill and --background, which checks that both options read
        // colours alike.
        ASSERT_TRUE(Parse(
            {"-s8x8", std::string("--fill=") + text, "--background", text, "@S", "@R"}, &line))
            << text;
        EXPECT_EQ(line.settings.fillColor, color) << text;
        EXPECT_EQ(line.settings.extras.background, color) << text;
        EXPECT_TRUE(line.settings.extras.hasBackground);
    }
    // Six digits may come without "#", but three may not; then come two wrong lengths, an unknown
    // name and letters that are not hex digits.
    for (const char* bad : {"f80", "#12", "#1234567", "nope", "#ggg"}) {
        CommandLine line;
        EXPECT_FALSE(Parse({"-s8x8", std::string("--fill=") + bad, "@S", "@R"}, &line)) << bad;
    }
}

TEST_F(CommandLineTest, FillTakesAColourAfterASpaceOnlyWhenTwoFoldersRemain) {
    CommandLine line;
    // Three plain words follow -f. Two are needed for the folders, so the first can be the colour.
    ASSERT_TRUE(Parse({"-s", "800x600", "-f", "ffffff", "@S", "@R"}, &line));
    EXPECT_TRUE(line.settings.options.fillFreeArea);
    EXPECT_EQ(line.sourceFolder, Folder("S"));
    EXPECT_EQ(line.resultFolder, Folder("R"));

    CommandLine named;
    ASSERT_TRUE(Parse({"-s", "8x8", "--fill", "lime", "@S", "@R"}, &named));
    EXPECT_EQ(named.settings.fillColor, RGB(0, 255, 0));

    // "red" is a folder here: only two words are left for the folders.
    const fs::path previous = fs::current_path();
    // The words below are relative, without the @ that Parse expands, so "red" must be found from
    // the current folder.
    fs::current_path(dir.path());
    CommandLine folder;
    // The result is kept and checked after the folder is restored: a failing ASSERT returns at
    // once and would leave later tests in the wrong folder.
    const bool parsed = Parse({"-s8x8", "-f", "red", "R"}, &folder);
    fs::current_path(previous);
    ASSERT_TRUE(parsed);
    // With no colour taken, the fill is white, and "red" is read as the source folder.
    EXPECT_EQ(folder.settings.fillColor, RGB(255, 255, 255));
    EXPECT_EQ(folder.sourceFolder, Folder("red"));
}

TEST_F(CommandLineTest, TypesInAnyLetterCase) {
    // Two spellings share one extension: jpg and jpeg give "jpg", tif and tiff give "tif".
    const std::pair<const char*, const char*> cases[] = {
        {"JPG", "jpg"},   {"Jpeg", "jpg"},  {"PNG", "png"}, {"bmp", "bmp"},  {"GiF", "gif"},
        {"WebP", "webp"}, {"AVIF", "avif"}, {"jxl", "jxl"}, {"TIFF", "tif"}, {"tif", "tif"}};
    for (const auto& [text, extension] : cases) {
        CommandLine line;
        ASSERT_TRUE(Parse({"-t", text, "@S", "@R"}, &line)) << text;
        EXPECT_STREQ(line.settings.options.targetExt, extension) << text;
    }
    // Known image types can still be refused as a target, and "webpp" shows that a name must match
    // as a whole, not just at its start.
    for (const char* unwritten : {"heic", "heif", "ico", "webpp"}) {
        CommandLine line;
        std::string error;
        EXPECT_FALSE(Parse({"-t", unwritten, "@S", "@R"}, &line, &error)) << unwritten;
        // The message has to list the types that can be written, so the user sees what to type
        // instead.
        EXPECT_NE(error.find("webp, avif, jxl, tiff or tif"), std::string::npos) << error;
    }
}

TEST_F(CommandLineTest, AllFormatsAndLosslessAreOffUnlessAsked) {
    CommandLine plain;
    ASSERT_TRUE(Parse({"@S", "@R"}, &plain));
    EXPECT_FALSE(plain.settings.extras.allFormats);
    EXPECT_FALSE(plain.settings.extras.lossless);
    // The first list names its type because the loop deduces its element type from it; the plain
    // braces after it cannot supply one. "-an" checks that -a also works joined to another switch.
    for (std::vector<std::string> words : {std::vector<std::string>{"-a", "--lossless", "@S", "@R"},
                                           {"--all-formats", "--lossless", "@S", "@R"},
                                           {"-an", "--lossless", "@S", "@R"}}) {
        CommandLine line;
        ASSERT_TRUE(Parse(words, &line)) << words[0];
        EXPECT_TRUE(line.settings.extras.allFormats) << words[0];
        EXPECT_TRUE(line.settings.extras.lossless) << words[0];
    }
}

TEST_F(CommandLineTest, ExtraSettings) {
    CommandLine line;
    // Many options on one line also show that they do not disturb each other, and that values are
    // read after "=" as well as after a space.
    ASSERT_TRUE(Parse({"-s", "100x100", "--shrink-only", "--filter=smooth", "--quality=85",
                       "--auto-orient", "--keep-metadata", "--number-width=3", "--no-clobber",
                       "--dry-run", "-v", "-j", "3", "@S", "@R"},
                      &line));
    const ConvertExtras& extras = line.settings.extras;
    EXPECT_TRUE(extras.shrinkOnly);
    EXPECT_TRUE(extras.smoothFilter);
    EXPECT_EQ(extras.quality, 85);
    EXPECT_TRUE(extras.autoOrient);
    EXPECT_TRUE(extras.keepMetadata);
    EXPECT_EQ(extras.numberWidth, 3);
    EXPECT_TRUE(extras.noClobber);
    EXPECT_TRUE(line.run.dryRun);
    EXPECT_TRUE(line.verbose);
    EXPECT_EQ(line.run.workers, 3);

    // Transparent pixels take the fill colour unless a background is named.
    CommandLine filled;
    // No --background is given here, yet one is set: it follows the fill colour.
    ASSERT_TRUE(Parse({"-s8x8", "--fill=navy", "@S", "@R"}, &filled));
    EXPECT_TRUE(filled.settings.extras.hasBackground);
    EXPECT_EQ(filled.settings.extras.background, RGB(0, 0, 128));
    // "none": as the dialog leaves them, whatever the fill.
    for (const char* order : {"first", "last"}) {
        CommandLine none;
        std::vector<std::string> words = {"-s8x8", "--fill=navy", "@S", "@R"};
        // Puts the word before "-s8x8" or right after "--fill=navy" (index 2), so "none" must win
        // in either order. The std::string makes == compare text and not pointers.
        words.insert(order == std::string("first") ? words.begin() : words.begin() + 2,
                     "--background=none");
        ASSERT_TRUE(Parse(words, &none)) << order;
        EXPECT_FALSE(none.settings.extras.hasBackground) << order;
    }

    // The defaults are the dialog's.
    CommandLine plain;
    ASSERT_TRUE(Parse({"@S", "@R"}, &plain));
    EXPECT_EQ(plain.settings.extras.quality, 75);
    EXPECT_FALSE(plain.settings.extras.smoothFilter);
    EXPECT_FALSE(plain.settings.extras.hasBackground);

    // Quality runs from 1 to 100, so 0 and 101 are the values just outside. --shrink-only typed by
    // itself needs a size and is an error without one.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--quality=0", "@S", "@R"},
                                         {"--quality=101", "@S", "@R"},
                                         {"--filter=cubic", "@S", "@R"},
                                         {"--number-width=0", "@S", "@R"},
                                         {"--shrink-only", "@S", "@R"}}) {
        CommandLine refused;
        std::string error;
        EXPECT_FALSE(Parse(bad, &refused, &error)) << bad[0];
        EXPECT_NE(error, "") << bad[0];
    }
}

// -P stands for five photo options; each one typed after it wins.
struct PhotoCase {
    // The options alone; ExtrasOf adds the two folders.
    std::vector<std::string> words;
    bool autoOrient, keepMetadata, smooth, shrinkOnly;
    uint8_t quality;
};

TEST_F(CommandLineTest, PhotoSwitchStandsForFiveOptionsThatCanBeOverridden) {
    // Order decides: --quality=92 after -P gives 92, before it gives 85. A --photo without a size
    // is accepted, though a typed --shrink-only without one is refused.
    const PhotoCase cases[] = {
        {{"-P", "-s", "9x9"}, true, true, true, true, 85},
        {{"--photo"}, true, true, true, true, 85},  // no size: shrink-only has nothing to do
        {{"-P", "--quality=92", "--filter=nearest"}, true, true, false, true, 92},
        {{"--quality=92", "-P"}, true, true, true, true, 85},
        {{"-nP"}, true, true, true, true, 85},
    };
    for (const PhotoCase& c : cases) {
        const ConvertExtras extras = ExtrasOf(c.words);
        const std::string& first = c.words[0];
        EXPECT_EQ(extras.autoOrient, c.autoOrient) << first;
        EXPECT_EQ(extras.keepMetadata, c.keepMetadata) << first;
        EXPECT_EQ(extras.smoothFilter, c.smooth) << first;
        EXPECT_EQ(extras.shrinkOnly, c.shrinkOnly) << first;
        EXPECT_EQ(extras.quality, c.quality) << first;
    }
}

// -P also fits exactly and puts transparent pixels on white, unless a
// background or a fill colour is given, or the fit is named after it.
TEST_F(CommandLineTest, PhotoSwitchFitsExactlyOntoWhite) {
    const struct {
        std::vector<std::string> words;
        bool exactFit, hasBackground;
        // Compared only when hasBackground is true; the 0 in the other rows is a filler.
        COLORREF background;
    } cases[] = {
        {{"-P"}, true, true, RGB(255, 255, 255)},
        {{"-P", "--background=none"}, true, false, 0},
        {{"--background=red", "-P"}, true, true, RGB(255, 255, 255)},
        {{"-P", "--background=red"}, true, true, RGB(255, 0, 0)},
        {{"-P", "-s", "9x9", "--fill=navy"}, true, true, RGB(0, 0, 128)},
        {{"-P", "--fit=down"}, false, true, RGB(255, 255, 255)},
        {{"--fit=exact"}, true, false, 0},
    };
    for (const auto& c : cases) {
        const ConvertExtras extras = ExtrasOf(c.words);
        // Several rows start with the same word, so a failure is named by the first two where
        // there are two.
        const std::string named = c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : "");
        EXPECT_EQ(extras.exactFit, c.exactFit) << named;
        EXPECT_EQ(extras.hasBackground, c.hasBackground) << named;
        // With no background set, the colour has no meaning and is left unchecked.
        if (c.hasBackground) {
            EXPECT_EQ(extras.background, c.background) << named;
        }
    }
}

TEST_F(CommandLineTest, DatePrivacyColourAndScanOptions) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(Parse({"--keep-dates", "--strip-gps", "--strip", "--to-srgb", "--progressive",
                       "--keep-alpha", "@S", "@R"},
                      &line, &error))
        << error;
    const ConvertExtras& extras = line.settings.extras;
    EXPECT_TRUE(extras.keepDates);
    EXPECT_TRUE(extras.stripGps);
    EXPECT_TRUE(extras.strip);
    EXPECT_TRUE(extras.toSrgb);
    EXPECT_TRUE(extras.progressive);
    EXPECT_TRUE(extras.keepAlpha);

    CommandLine plain;
    ASSERT_TRUE(Parse({"@S", "@R"}, &plain));
    const ConvertExtras& off = plain.settings.extras;
    // One check for six switches: it fails if a single one is on by default.
    EXPECT_FALSE(off.keepDates || off.stripGps || off.strip || off.toSrgb || off.progressive ||
                 off.keepAlpha);
}

TEST_F(CommandLineTest, NamePatternIsCheckedAndExclusive) {
    CommandLine line;
    ASSERT_TRUE(Parse({"--name", "{date}-{name}", "@S", "@R"}, &line));
    // The pattern is kept as typed; parsing checks its placeholders but does not fill them in.
    EXPECT_EQ(line.settings.extras.namePattern, "{date}-{name}");
    // Refused in turn: an unknown placeholder, a path separator inside a name, and a pattern
    // together with -n or with --shard and --run-id.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--name={when}", "@S", "@R"},
                                         {"--name=a/b", "@S", "@R"},
                                         {"--name={n}", "-n", "@S", "@R"},
                                         {"--name={n}", "--shard=1/2", "--run-id=x", "@S", "@R"}}) {
        CommandLine refused;
        std::string error;
        EXPECT_FALSE(Parse(bad, &refused, &error)) << bad[0] << " " << bad[1];
        EXPECT_NE(error, "") << bad[0];
    }
}

// Both decode limits are the user's: a whole count, 0 for none; memory in
// bytes or with a binary K, M or G.
TEST_F(CommandLineTest, DecodeLimits) {
    CommandLine plain;
    ASSERT_TRUE(Parse({"@S", "@R"}, &plain));
    // 256 << 20 is 268,435,456 pixels; the memory default on the next line is 1 << 30 bytes, or 1
    // GB in binary units.
    EXPECT_EQ(plain.run.maxPixels, uint64_t{256} << 20);
    EXPECT_EQ(plain.run.maxMemory, uint64_t{1} << 30);

    // The last row is the largest count of G that fits 64 bits: 17179869183 is 2^34 - 1, and times
    // 2^30 that gives 2^64 - 2^30.
    const struct {
        const char* text;
        uint64_t bytes;
    } sizes[] = {{"0", 0},
                 {"4096", 4096},
                 {"64k", 64 << 10},
                 {"512M", uint64_t{512} << 20},
                 {"2G", uint64_t{2} << 30},
                 {"17179869183G", uint64_t{17179869183} << 30}};
    for (const auto& size : sizes) {
        CommandLine line;
        ASSERT_TRUE(
            Parse({std::string("--max-memory=") + size.text, "--max-pixels=0", "@S", "@R"}, &line))
            << size.text;
        EXPECT_EQ(line.run.maxMemory, size.bytes) << size.text;
        EXPECT_EQ(line.run.maxPixels, 0u);
    }
    CommandLine spaced;
    // The value may also be a word of its own after the option; 3M is 3 * 2^20 = 3,145,728 bytes.
    ASSERT_TRUE(Parse({"--max-memory", "3M", "@S", "@R"}, &spaced));
    EXPECT_EQ(spaced.run.maxMemory, uint64_t{3} << 20);

    // 17179869184G is exactly 2^64 bytes. Cut to 64 bits it would become 0, which means no limit,
    // so it has to be an error. The others are an empty value, a unit without a number, a sign, a
    // fraction, an unknown unit and a two-letter unit.
    for (const char* bad : {"", "M", "-1", "1.5G", "1T", "1GB", "17179869184G"}) {
        CommandLine refused;
        std::string error;
        EXPECT_FALSE(Parse({std::string("--max-memory=") + bad, "@S", "@R"}, &refused, &error))
            << bad;
        // The value is quoted as typed, so an empty one shows up as ''.
        EXPECT_NE(error.find("invalid memory size '" + std::string(bad) + "'"), std::string::npos)
            << error;
    }
}

// A result folder that cannot be written is named as typed, whatever
// comes before it.
TEST_F(CommandLineTest, AnUnwritableResultFolderIsNamed) {
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before anything is parsed.
    std::ofstream(dir.path() / "f.bmp") << "x";
    std::ofstream(dir.path() / "g.bmp") << "x";
    // f.bmp is a file, so no folder can be made beneath it and the system answers "Not a
    // directory".
    const std::string result = Folder("f.bmp") + "/x";
    // The result folder is always the last word; before it come a source folder, two files, a file
    // list, and a list with a folder. The message must be the same for each.
    for (std::vector<std::string> words : {std::vector<std::string>{"@S", "@f.bmp/x"},
                                           {"@f.bmp", "@g.bmp", "@f.bmp/x"},
                                           {"--files-from=-", "@f.bmp/x"},
                                           {"--files-from=-", "@S", "@f.bmp/x"}}) {
        CommandLine line;
        std::string error;
        EXPECT_FALSE(Parse(words, &line, &error)) << words[0];
        EXPECT_EQ(error, "cannot write result folder '" + result + "': Not a directory")
            << words[0];
    }
}

}  // namespace
