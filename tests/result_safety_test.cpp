// Nothing lost, nothing damaged: sources are never written, a result appears
// complete or not at all, one run never writes one result name twice, and
// only regular files are read or replaced.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "convert/result_writer.h"
#include "platform/result_file.h"
#include "tests/support/convert_support.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Every name in a folder, hidden ones included, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Temporary files anywhere under a folder. Results of refused jobs may have
// been written ahead into one; none may outlive the run.
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().find(".imgtmp-") != std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

enum class Trouble { MissingFolder, FullDisk, EmptyImage };

struct SaveCase {
    ImageFormat format;
    const char* name;
    Trouble trouble;
};

class FailedSaveTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(FailedSaveTest, LeavesNoFileUnderTheResultName) {
    const SaveCase& c = GetParam();
    TempDir dir;
    CRasterImage image;
    if (c.trouble != Trouble::EmptyImage) {
        // Large enough that no format fits its result into the size limit.
        FillPattern(image, 300, 200, c.format == FORMAT_GIF ? 8 : 24);
    }
    const std::string folder =
        c.trouble == Trouble::MissingFolder ? dir.File("missing") : dir.path().string();
    const std::string path = folder + "/" + c.name;
    std::string reason;
    CEncodedFile file;
    bool saved = EncodeResult(image, c.format, &file, &reason);
    EXPECT_EQ(saved, c.trouble != Trouble::EmptyImage) << reason;
    if (saved && c.trouble == Trouble::FullDisk) {
        FileSizeLimit full(1000);
        saved = WriteResult(file, path, &reason);
    } else if (saved) {
        saved = WriteResult(file, path, &reason);
    }
    EXPECT_FALSE(saved);
    EXPECT_NE(reason, "");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(Names(dir.path().string()), std::vector<std::string>{});  // no temporary left
}

std::vector<SaveCase> SaveCases() {
    const std::pair<ImageFormat, const char*> formats[] = {
        {FORMAT_BMP, "r.bmp"}, {FORMAT_JPG, "r.jpg"}, {FORMAT_GIF, "r.gif"}, {FORMAT_PNG, "r.png"}};
    std::vector<SaveCase> cases;
    for (const auto& [format, name] : formats) {
        for (Trouble trouble : {Trouble::MissingFolder, Trouble::FullDisk, Trouble::EmptyImage}) {
            cases.push_back(SaveCase{format, name, trouble});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, FailedSaveTest, ::testing::ValuesIn(SaveCases()));

TEST(WriteResultTest, ReplacesAnEarlierResultCompletely) {
    TempDir dir;
    const std::string path = dir.File("r.bmp");
    WriteBytes(path, std::vector<uint8_t>(100000, 7));
    CRasterImage image;
    FillPattern(image, 4, 3, 24);
    std::string reason;
    CEncodedFile file;
    ASSERT_TRUE(EncodeResult(image, FORMAT_BMP, &file, &reason)) << reason;
    ASSERT_TRUE(WriteResult(file, path, &reason)) << reason;
    CRasterImage back;
    ASSERT_TRUE(back.Load(path.c_str(), FORMAT_BMP));
    EXPECT_EQ(back.m_header.biWidth, 4);
    EXPECT_EQ(Names(dir.path().string()), std::vector<std::string>{"r.bmp"});
}

// A result larger than the room reserved for it (a small picture with a large
// colour profile) grows and keeps every byte: it equals the saved file.
TEST(EncodeResultTest, ResultLargerThanItsReservedRoomIsWhole) {
    TempDir dir;
    CRasterImage image;
    FillPattern(image, 2, 2, 24);
    image.m_iccProfile.assign(300000, 0);
    for (size_t i = 0; i < image.m_iccProfile.size(); ++i) {
        image.m_iccProfile[i] = uint8_t(i * 7 + i / 251);
    }
    // A profile's header starts with its size.
    image.m_iccProfile[0] = 0;
    image.m_iccProfile[1] = uint8_t(300000 >> 16);
    image.m_iccProfile[2] = uint8_t(300000 >> 8 & 0xff);
    image.m_iccProfile[3] = uint8_t(300000 & 0xff);
    ASSERT_TRUE(image.Save(dir.File("saved.jpg").c_str(), FORMAT_JPG));
    std::string reason;
    CEncodedFile file;
    ASSERT_TRUE(EncodeResult(image, FORMAT_JPG, &file, &reason)) << reason;
    ASSERT_GT(file.GetSize(), 300000u);
    ASSERT_TRUE(WriteResult(file, dir.File("written.jpg"), &reason)) << reason;
    EXPECT_EQ(ReadBytes(dir.File("written.jpg")), ReadBytes(dir.File("saved.jpg")));
}

class TemporaryFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { UseUnnamedTemporaryFiles(GetParam()); }
    void TearDown() override { UseUnnamedTemporaryFiles(true); }
};

// Unnamed or named, a temporary file is never visible unlocked: unnamed it
// is not in the folder at all until it is committed; named it is locked from
// its creation. Either way the result appears whole, and an abandoned one
// leaves nothing.
TEST_P(TemporaryFileTest, NeverVisibleUnlockedAndGoneWhenAbandoned) {
    TempDir dir;
    std::string reason;
    {
        CTemporaryFile abandoned;
        ASSERT_TRUE(abandoned.Create(dir.File("r.png"), &reason)) << reason;
        ASSERT_EQ(write(abandoned.GetDescriptor(), "ab", 2), 2);
        const std::vector<std::string> names = Names(dir.path().string());
        if (GetParam()) {
            EXPECT_TRUE(names.empty());
            EXPECT_EQ(abandoned.GetPath(), "");
        } else {
            ASSERT_EQ(names.size(), 1u);
            EXPECT_EQ(names[0].rfind(".r.png.imgtmp-", 0), 0u) << names[0];
            const int other = open(abandoned.GetPath().c_str(), O_RDWR);
            EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
            close(other);
        }
    }
    EXPECT_TRUE(Names(dir.path().string()).empty());

    WriteBytes(dir.File("r.png"), {9});
    CTemporaryFile file;
    ASSERT_TRUE(file.Create(dir.File("r.png"), &reason)) << reason;
    ASSERT_EQ(write(file.GetDescriptor(), "abc", 3), 3);
    ASSERT_TRUE(file.CommitAs(dir.File("s.png"), &reason)) << reason;
    EXPECT_EQ(Names(dir.path().string()), (std::vector<std::string>{"r.png", "s.png"}));
    EXPECT_EQ(ReadBytes(dir.File("s.png")), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

INSTANTIATE_TEST_SUITE_P(Unnamed, TemporaryFileTest, ::testing::Bool());

class SafetyRunTest : public ::testing::Test {
protected:
    void TearDown() override { g_stopRequested = false; }
    std::string S(const std::string& rest = "") const { return dir.File("S") + Tail(rest); }
    std::string R(const std::string& rest = "") const { return dir.File("R") + Tail(rest); }
    static std::string Tail(const std::string& rest) { return rest.empty() ? "" : "/" + rest; }

    TempDir dir;
    RecordingHost host;
    ScopedHost scoped{&host};
};

ConvertSettings Resized(ConvertSettings settings) {
    settings.resize = true;
    settings.width = 4;
    settings.height = 4;
    return settings;
}

ConvertSettings Numbered(ConvertSettings settings) {
    settings.options.convertNames = true;
    return settings;
}

TEST_F(SafetyRunTest, SourcesStayByteIdenticalWhenTheResultFolderIsTheSource) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("sub/b.bmp"), 5, 2);
    CRasterImage png;
    FillPattern(png, 4, 4, 24);
    ASSERT_TRUE(png.Save(S("a.png").c_str(), FORMAT_PNG));
    const std::vector<std::string> sources = {"a.bmp", "a.png", "sub/b.bmp"};
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& name : sources) {
        before.push_back(ReadBytes(S(name)));
    }
    const std::pair<const char*, ConvertSettings> modes[] = {
        {"copy", CopySettings()},
        {"resize", Resized(CopySettings())},
        {"bmp to bmp", TypeSettings("bmp")},
        {"to png", TypeSettings("png")},
        {"resize to png", Resized(TypeSettings("png"))},
        {"numbered copy", Numbered(CopySettings())},
    };
    for (const auto& [mode, settings] : modes) {
        host = RecordingHost{};
        RunOnce(S(), S(), settings);
        for (size_t i = 0; i < sources.size(); ++i) {
            EXPECT_EQ(ReadBytes(S(sources[i])), before[i]) << mode << ": " << sources[i];
        }
        EXPECT_EQ(Temporaries(S()), std::vector<std::string>{}) << mode;
        for (const std::string& reason : host.errorReasons) {
            EXPECT_TRUE(reason == "would overwrite a source file" ||
                        reason.find("already used in this run") != std::string::npos)
                << mode << ": " << reason;
        }
    }
    // Converting to png writes a.png over the source a.png: refused.
    host = RecordingHost{};
    RunOnce(S(), S(), TypeSettings("png"));
    EXPECT_NE(std::find(host.errorImages.begin(), host.errorImages.end(), S("a.bmp")),
              host.errorImages.end());
}

TEST_F(SafetyRunTest, AResultFolderInsideTheSourceIsNotScanned) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    for (int run = 0; run < 2; ++run) {
        host = RecordingHost{};
        RunOnce(S(), S("out"), CopySettings());
        EXPECT_EQ(host.total, 1) << "run " << run;
        EXPECT_EQ(host.failed, 0) << "run " << run;
    }
    EXPECT_FALSE(fs::exists(S("out/out")));
}

TEST_F(SafetyRunTest, OneResultNameIsWrittenOnceARun) {
    WriteSolidBmp(S("pic.bmp"), 3, 3, 255, 0, 0);
    CRasterImage png;
    FillPattern(png, 7, 5, 24);
    ASSERT_TRUE(png.Save(S("pic.png").c_str(), FORMAT_PNG));
    for (int run = 0; run < 2; ++run) {  // the second run replaces the first run's result
        host = RecordingHost{};
        RunOnce(S(), R(), TypeSettings("jpg"));
        EXPECT_EQ(host.succeeded, 1);
        EXPECT_EQ(host.errorImages, std::vector<std::string>{S("pic.png")});
        ASSERT_EQ(host.errorReasons.size(), 1u);
        EXPECT_NE(host.errorReasons[0].find(S("pic.bmp")), std::string::npos)
            << host.errorReasons[0];
        CRasterImage result;
        ASSERT_TRUE(result.Load(R("pic.jpg").c_str(), FORMAT_JPG));
        EXPECT_EQ(result.m_header.biWidth, 3);  // the earlier job's result stays
        EXPECT_EQ(Temporaries(R()), std::vector<std::string>{}) << "run " << run;
    }
}

TEST_F(SafetyRunTest, OnlyRegularFilesAreReadOrReplaced) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("b.bmp"), 3, 3);
    ASSERT_EQ(mkfifo(S("fifo.bmp").c_str(), 0600), 0);
    fs::create_directories(R());
    ASSERT_EQ(mkfifo(R("b.bmp").c_str(), 0600), 0);
    RunOnce(S(), R(), CopySettings());
    EXPECT_EQ(host.total, 2);  // the FIFO is not queued
    EXPECT_EQ(host.errorImages, std::vector<std::string>{S("b.bmp")});
    ASSERT_EQ(host.errorReasons.size(), 1u);
    EXPECT_NE(host.errorReasons[0].find("not a regular file"), std::string::npos);
    EXPECT_TRUE(fs::is_fifo(R("b.bmp")));
    EXPECT_EQ(ReadBytes(R("a.bmp")), ReadBytes(S("a.bmp")));
}

// Only a temporary file that no writer holds and that is older than a minute
// is stale: a fresh one may be in its first instants, before its lock.
TEST_F(SafetyRunTest, StaleTemporaryFilesAreRemovedAndLiveOnesKept) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    fs::create_directories(R());
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    for (const char* name :
         {".a.bmp.imgtmp-Ab12Cd", ".b.bmp.imgtmp-Zz99zz", ".c.bmp.imgtmp-toolong1"}) {
        WriteBytes(R(name), {1, 2, 3});
        fs::last_write_time(R(name), old);
    }
    WriteBytes(R(".d.bmp.imgtmp-Fresh1"), {1});
    // A writer that is still alive holds its lock.
    const int live = open(R(".b.bmp.imgtmp-Zz99zz").c_str(), O_RDWR);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    RunOnce(S(), R(), CopySettings());
    close(live);
    EXPECT_EQ(Names(R()),
              (std::vector<std::string>{".b.bmp.imgtmp-Zz99zz", ".c.bmp.imgtmp-toolong1",
                                        ".d.bmp.imgtmp-Fresh1", "a.bmp"}));
}

TEST_F(SafetyRunTest, AnUncreatableResultFolderSaysWhy) {
    WriteSolidBmp(S("sub/a.bmp"), 3, 3);
    fs::create_directories(R());
    WriteBytes(R("sub"), {1});  // a file where the folder should be
    RunOnce(S(), R(), CopySettings());
    ASSERT_EQ(host.errorReasons.size(), 1u);
    EXPECT_EQ(host.errorReasons[0],
              "cannot create folder '" + R("sub") + "': " + std::strerror(ENOTDIR));
}

}  // namespace

// A result folder below the result root that is a symbolic link would take
// results elsewhere: the job fails and nothing is written through it. The
// root itself may be a link.
TEST_F(SafetyRunTest, ALinkedResultSubFolderIsRefused) {
    WriteSolidBmp(S("sub/b.bmp"), 3, 3);
    WriteSolidBmp(S("sub/deep/c.bmp"), 3, 3);
    WriteSolidBmp(S("top.bmp"), 3, 3);
    const std::string victim = dir.File("victim");
    fs::create_directories(victim);
    WriteBytes(victim + "/b.png", {'t', 'e', 'x', 't'});
    fs::create_directories(dir.File("real"));
    fs::create_symlink(dir.File("real"), R());
    fs::create_symlink(victim, dir.File("real/sub"));
    RunOnce(S(), R(), TypeSettings("png"));
    EXPECT_EQ(host.succeeded, 1);
    EXPECT_EQ(host.failed, 2);
    ASSERT_EQ(host.errorReasons.size(), 2u);
    for (const std::string& reason : host.errorReasons) {
        EXPECT_EQ(reason, "result folder '" + R("sub") + "' is a symbolic link");
    }
    EXPECT_EQ(ReadBytes(victim + "/b.png"), (std::vector<uint8_t>{'t', 'e', 'x', 't'}));
    EXPECT_EQ(Names(victim), std::vector<std::string>{"b.png"});
    EXPECT_EQ(ListFiles(dir.File("real")), std::vector<std::string>{"top.png"});
}
