// Result names from a --name pattern: the placeholders, refused patterns, the
// photo's date, and whole runs with numbers per folder, failures and
// collisions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "convert/name_pattern.h"
#include "convert/prepare_job.h"
#include "image/metadata.h"
#include "tests/support/convert_support.h"
#include "tests/support/exif_fixture.h"
#include "tests/support/test_support.h"

using namespace testing_support;
using Bytes = std::vector<uint8_t>;

namespace {

// Tests how result files get their names, at three depths. The first tests call the pattern and
// EXIF functions directly on fixed strings and bytes. The fixture's tests then write source files
// under a temporary folder, push a pattern through a whole run, and compare the recorded outcome
// and the files left in the output folder with what was expected. The last test prepares a single
// job in memory, so it can see whether pixels were decoded, which a folder listing would not show.
struct ExpandCase {
    const char* pattern;
    const char* expected;
};

TEST(NamePatternTest, PlaceholdersExpand) {
    // The 3 is the padding width for both numbers: 7 becomes 007 and 2 becomes 002. A pattern
    // without {ext} gets a dot and the extension added at its end.
    NameFields fields{"IMG_1", "jpg", 7, 2, 3, "2023-01-05"};
    const ExpandCase cases[] = {
        {"{date}-{name}", "2023-01-05-IMG_1.jpg"},
        {"{n}", "007.jpg"},
        {"{folder_n}_{name}.{ext}", "002_IMG_1.jpg"},
        {"{ext}-{name}", "jpg-IMG_1"},  // {ext} given: nothing appended
    };
    for (const ExpandCase& c : cases) {
        EXPECT_EQ(ExpandNamePattern(c.pattern, fields), c.expected) << c.pattern;
    }
    // A width of 0 means no padding, so the same 7 and 2 come out bare.
    fields.digits = 0;
    EXPECT_EQ(ExpandNamePattern("{n}-{folder_n}", fields), "7-2.jpg");
}

TEST(NamePatternTest, PatternsThatCannotNameFilesAreRefused) {
    // In turn: empty, a folder separator, an unknown placeholder, one never closed, a stray brace,
    // the wrong letter case, and the two names that stand for folders.
    for (const char* bad : {"", "a/{name}", "{nam}", "{name", "x{", "{N}", ".", ".."}) {
        // Declared inside the loop so a message left by one pattern cannot satisfy the check for
        // the next.
        std::string error;
        EXPECT_FALSE(CheckNamePattern(bad, &error)) << bad;
        EXPECT_NE(error, "") << bad;
    }
    std::string error;
    EXPECT_TRUE(CheckNamePattern("{date} {name} ({n})", &error)) << error;
}

TEST(NamePatternTest, DateTakenComesFromWellFormedExifOnly) {
    const struct {
        const char* stored;
        const char* expected;
    } cases[] = {{"2021:07:04 10:00:00", "2021-07-04"},
                 {"2021:7:04 10:00:00", ""},
                 {"    :  :     :  :  ", ""},
                 {"2021-07-04 10:00:00", ""}};
    for (const auto& c : cases) {
        const Bytes block = ExifWithDate(c.stored);
        EXPECT_EQ(ExifDateTaken(block.data(), block.size()), c.expected) << c.stored;
    }
    // The block ends right after the byte-order mark, so the reader must stop at the given size
    // and return an empty date.
    const Bytes garbage = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};
    EXPECT_EQ(ExifDateTaken(garbage.data(), garbage.size()), "");
}

class NamePatternRun : public ::testing::Test {
protected:
    std::string In(const std::string& rest) const { return dir.File("in") + "/" + rest; }
    std::string Out() const { return dir.File("out"); }

    // A null type runs with copy settings, so results keep their source format. The scoped host is
    // declared after the host it points to, and so is destroyed first.
    RecordingHost Run(const std::string& pattern, const char* type = nullptr) {
        ConvertSettings settings = type != nullptr ? TypeSettings(type) : CopySettings();
        settings.extras.namePattern = pattern;
        RecordingHost host;
        ScopedHost scoped(&host);
        RunOnce(dir.File("in"), Out(), settings);
        return host;
    }

    TempDir dir;
};

// {folder_n} starts again in each result folder, {n} runs across all; a
// file that fails takes no number.
TEST_F(NamePatternRun, NumbersPerFolderAndAcrossFolders) {
    WriteSolidBmp(In("W/a.bmp"), 2, 2);
    std::filesystem::create_directories(dir.File("in/W"));
    // Two signature bytes with no header behind them make this the one source that fails, between
    // a and c in the same folder.
    WriteBytes(In("W/b.bmp"), {'B', 'M'});
    WriteSolidBmp(In("W/c.bmp"), 2, 2);
    WriteSolidBmp(In("X/d.bmp"), 2, 2);
    WriteSolidBmp(In("e.bmp"), 2, 2);
    const RecordingHost host = Run("{folder_n}_{n}_{name}");
    EXPECT_EQ(host.failed, 1);
    // Folders are taken before the loose file: a, c and d get 1, 2 and 3, so e gets 4, though it
    // is first in its own folder.
    EXPECT_EQ(ListFiles(Out()),
              (std::vector<std::string>{"1_4_e.bmp", "W/1_1_a.bmp", "W/2_2_c.bmp", "X/1_3_d.bmp"}));
}

// Two sources given one name: the later job fails, as any collision does.
TEST_F(NamePatternRun, PatternCollisionsFailTheLaterJob) {
    WriteSolidBmp(In("a.bmp"), 2, 2, 1, 2, 3);
    WriteSolidBmp(In("b.bmp"), 2, 2, 4, 5, 6);
    // The pattern has no placeholder, so both sources ask for photo.png.
    const RecordingHost host = Run("photo", "png");
    EXPECT_EQ(host.succeeded, 1);
    ASSERT_EQ(host.errorImages, std::vector<std::string>{In("b.bmp")});
    EXPECT_NE(host.errorReasons[0].find("already used in this run"), std::string::npos)
        << host.errorReasons[0];
    EXPECT_EQ(ListFiles(Out()), std::vector<std::string>{"photo.png"});
}

// {date}: the EXIF day the photo was taken, else the file's own day.
TEST_F(NamePatternRun, DateFromExifElseFromTheFile) {
    CRasterImage picture;
    picture.Create(4, 4, 24);
    std::filesystem::create_directories(dir.File("in"));
    ASSERT_TRUE(picture.Save(In("plain.jpg").c_str(), FORMAT_JPG));
    Bytes jpeg = ReadBytes(In("plain.jpg"));
    // Removed so that the run does not pick it up as a third source.
    std::filesystem::remove(In("plain.jpg"));
    const Bytes exif = ExifWithDate("2021:07:04 10:00:00");
    // An APP1 segment header. The big-endian length counts its own two bytes but not the marker:
    // 300 bytes of EXIF give 302, stored as 01 2E.
    Bytes segment = {0xFF, 0xE1, uint8_t((exif.size() + 2) >> 8), uint8_t(exif.size() + 2)};
    segment.insert(segment.end(), exif.begin(), exif.end());
    // The segment goes in after the two-byte start marker, which must stay first in a JPEG.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    WriteBytes(In("shot.jpg"), jpeg);

    WriteSolidBmp(In("scan.bmp"), 2, 2);
    // Leaves the access time alone and sets only the modification time, which the run falls back
    // on for a file without EXIF.
    const timespec times[2] = {{0, UTIME_OMIT}, {1300000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, In("scan.bmp").c_str(), times, 0), 0);
    // The expected day is worked out in local time, because this moment is 07:06:40 UTC and eight
    // hours further west it is still the day before.
    const time_t when = 1300000000;
    tm local{};
    localtime_r(&when, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);

    const RecordingHost host = Run("{date}-{name}", "png");
    EXPECT_EQ(host.failed, 0);
    std::vector<std::string> expected = {"2021-07-04-shot.png", std::string(day) + "-scan.png"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFiles(Out()), expected);
}

// A --no-clobber job whose {date} name shows its result standing reads the
// date from the EXIF block alone, as a dry run does, and decodes no pixels
// (a cut file's decode warning never comes); with no result there it does.
TEST_F(NamePatternRun, StandingDatedResultIsKeptWithoutDecoding) {
    Bytes jpeg = JpegWithExifDate("2021:07:04 10:00:00");
    jpeg.resize(jpeg.size() - 2);  // no end marker: the decode warns
    std::filesystem::create_directories(dir.File("in"));
    std::filesystem::create_directories(Out());
    WriteBytes(In("shot.jpg"), jpeg);
    ConvertSettings settings = TypeSettings("png");
    settings.extras.namePattern = "{date}-{name}";
    settings.extras.noClobber = true;
    ConvertJob job;
    // The job holds a pointer, so the settings must outlive it.
    job.settings = &settings;
    job.sourceFile = In("shot.jpg");
    job.resultFolder = Out();
    job.format = FORMAT_JPG;
    // The pass without a result must come first, since the file written in the second pass stays.
    // Its three bytes are no PNG: being there under the expected name is enough.
    for (const bool stands : {false, true}) {
        if (stands) {
            WriteBytes(Out() + "/2021-07-04-shot.png", {'o', 'l', 'd'});
        }
        const PreparedJob prepared = PrepareJobInMemory(job, RunOptions{}, NumberGuess{});
        EXPECT_EQ(prepared.takenDate, "2021-07-04") << stands;
        EXPECT_EQ(prepared.partial, stands);
        EXPECT_EQ(prepared.encoded, !stands);
        EXPECT_EQ(prepared.warnings.empty(), stands);
    }
}

}  // namespace
