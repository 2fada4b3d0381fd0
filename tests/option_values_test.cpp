// The values typed after options: each parser takes the whole text or
// nothing, and each writer's text parses back to the same value.
#include <gtest/gtest.h>

#include <cstdlib>

#include "convert/option_table.h"
#include "convert/option_values.h"

namespace {

// UINT64_MAX is 18446744073709551615, the last text accepted. One more would wrap to 0, so the
// parser has to notice the overflow. Signs, blanks on either side and a hex prefix are refused as
// well, and so is an empty text.
TEST(OptionValuesTest, CountsAreDigitsOnlyAndNeverWrap) {
    uint64_t value = 7;
    EXPECT_TRUE(ParseCount("18446744073709551615", &value));
    EXPECT_EQ(value, UINT64_MAX);
    for (const char* bad : {"", "+1", "-1", " 1", "1 ", "0x10", "18446744073709551616"}) {
        EXPECT_FALSE(ParseCount(bad, &value)) << bad;
    }
    int32_t number = 0;
    EXPECT_TRUE(ParseNumber("9", 1, 9, &number));
    EXPECT_EQ(number, 9);
    EXPECT_FALSE(ParseNumber("10", 1, 9, &number));
    EXPECT_FALSE(ParseNumber("0", 1, 9, &number));
    // Cut to 32 bits this would be 1, which lies inside the range, so the limits have to be
    // compared before the value is narrowed.
    EXPECT_FALSE(ParseNumber("4294967297", 1, INT32_MAX, &number));  // 2^32 + 1
}

TEST(OptionValuesTest, SizesAndColoursWriteWhatTheyRead) {
    // A side left out has to come back as an empty side. The settings are new for each text, so no
    // side read from an earlier one can fill the gap. The last text has the largest int32_t as its
    // height, and the refusal below is one past it.
    for (const char* text : {"800x600", "800x", "x600", "1x2147483647"}) {
        ConvertSettings settings{};
        ASSERT_TRUE(ParseSize(text, &settings)) << text;
        EXPECT_EQ(SizeText(settings), text);
    }
    ConvertSettings settings{};
    EXPECT_FALSE(ParseSize("1x2147483648", &settings));
    for (const COLORREF color : {RGB(0, 0, 0), RGB(255, 128, 1), RGB(0x12, 0x34, 0xab)}) {
        // None of the three colours has the value 1, so a parser that returned true without
        // storing anything would show.
        COLORREF back = 1;
        ASSERT_TRUE(ParseColor(ColorText(color), &back)) << ColorText(color);
        EXPECT_EQ(back, color) << ColorText(color);
    }
    // COLORREF keeps red in its lowest byte, while the text puts red first: 255, 128, 1 is the
    // number 0x0180ff but is written ff8001.
    EXPECT_EQ(ColorText(RGB(255, 128, 1)), "ff8001");
    // Byte sizes with the largest suffix that divides them.
    const std::pair<uint64_t, const char*> sizes[] = {{0, "0"},
                                                      {1023, "1023"},
                                                      {1024, "1K"},
                                                      {1536, "1536"},
                                                      {uint64_t{3} << 20, "3M"},
                                                      {uint64_t{1} << 30, "1G"},
                                                      {(uint64_t{1} << 30) + 1024, "1048577K"}};
    // A suffix is used only when nothing is left over: 1536 is one and a half K and stays in
    // bytes, and 2^30 + 1024 is 1048577 times 1024, so it is written in K although it is larger
    // than 1G.
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(MemorySizeText(bytes), text);
        uint64_t back = 7;
        ASSERT_TRUE(ParseMemorySize(text, &back)) << text;
        EXPECT_EQ(back, bytes) << text;
    }
}

TEST(OptionValuesTest, TypesAndFiltersInAnyLetterCase) {
    // One options object serves all the parses, because each result has to replace the one before
    // it.
    ConvertOptions options{};
    ASSERT_TRUE(ParseType("TIFF", &options));
    EXPECT_TRUE(options.convertType);
    EXPECT_STREQ(options.targetExt, "tif");
    ASSERT_TRUE(ParseType("webp", &options));
    EXPECT_STREQ(options.targetExt, "webp");
    ASSERT_TRUE(ParseType("Jpeg", &options));
    EXPECT_STREQ(options.targetExt, "jpg");  // the longer name leaves no letter behind
    // A refused name leaves the last accepted target in place.
    EXPECT_FALSE(ParseType("jpe", &options));
    EXPECT_STREQ(options.targetExt, "jpg");
    // A choice row, as --filter.
    const OptionRow& filter = *FindOption("filter");
    OptionValues values;
    std::string error;
    EXPECT_TRUE(ApplyOption(filter, "SMOOTH", values, &error));
    EXPECT_TRUE(values.settings.extras.smoothFilter);
    // The flag is already set by the line before, so this choice has to clear it and not merely
    // leave it alone.
    EXPECT_TRUE(ApplyOption(filter, "Nearest", values, &error));
    EXPECT_FALSE(values.settings.extras.smoothFilter);
    // The name of a choice has to match as a whole; an accepted name with one letter more is
    // refused, and the message quotes the text as typed.
    EXPECT_FALSE(ApplyOption(filter, "smoothe", values, &error));
    EXPECT_EQ(error, "invalid filter 'smoothe': expected nearest or smooth");
}

// One shard text with the scheduler's index and the expected result. The text counts shards from 1
// and the index from 0, so 3/4 gives index 2 of 4.
struct ShardCase {
    const char* text;
    const char* completionIndex;  // JOB_COMPLETION_INDEX, or null for none
    int32_t index;                // -1: refused
    int32_t count;
};

TEST(OptionValuesTest, ShardsByNumberOrFromTheScheduler) {
    const ShardCase cases[] = {
        {"1/1", nullptr, 0, 1},  {"3/4", nullptr, 2, 4},     {"auto/4", "3", 3, 4},
        {"auto/4", "4", -1, 0},  {"auto/4", nullptr, -1, 0}, {"5/4", nullptr, -1, 0},
        {"0/4", nullptr, -1, 0}, {"1/0", nullptr, -1, 0},    {"1/1000001", nullptr, -1, 0},
        {"1", nullptr, -1, 0},   {"/4", nullptr, -1, 0},
    };
    // A task number inherited from the shell that runs the tests must not decide the auto cases.
    unsetenv("SLURM_ARRAY_TASK_ID");
    for (const ShardCase& c : cases) {
        if (c.completionIndex != nullptr) {
            setenv("JOB_COMPLETION_INDEX", c.completionIndex, 1);
        } else {
            unsetenv("JOB_COMPLETION_INDEX");
        }
        RunOptions run;
        std::string error;
        const bool parsed = ParseShard(c.text, &run, &error);
        EXPECT_EQ(parsed, c.index >= 0) << c.text << " " << error;
        if (parsed) {
            EXPECT_EQ(run.shardIndex, c.index) << c.text;
            EXPECT_EQ(run.shardCount, c.count) << c.text;
            // The text is always written with a number: auto/4 with completion index 3 comes back
            // as 4/4.
            EXPECT_EQ(ShardText(run), std::to_string(c.index + 1) + "/" + std::to_string(c.count));
        } else {
            EXPECT_NE(error, "") << c.text;
            // A refused text leaves the count at 0, even for 5/4, where the count itself could be
            // read.
            EXPECT_EQ(run.shardCount, 0) << c.text;
        }
    }
    unsetenv("JOB_COMPLETION_INDEX");
}

TEST(OptionValuesTest, RunIds) {
    EXPECT_TRUE(IsValidRunId("a"));
    EXPECT_TRUE(IsValidRunId("slurm-77._:@+=-Z9"));
    EXPECT_TRUE(IsValidRunId(std::string(128, 'x')));
    // 129 characters is one past the longest id accepted above, and the last entry is a letter
    // outside ASCII.
    for (const std::string& bad : {std::string(), std::string(129, 'x'), std::string("a b"),
                                   std::string("a/b"), std::string("é")}) {
        EXPECT_FALSE(IsValidRunId(bad)) << bad;
    }
}

}  // namespace
