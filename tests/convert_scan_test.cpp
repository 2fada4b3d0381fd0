/*
 * Checks which files a folder scan queues, in what order and with which result folder, and which
 * missing folders get created for a result path. The tests build small trees in a temporary folder
 * or pass bare paths, call QueueImageFile or ScanFolder, and then read the global job queue and
 * the counts the host recorded. Queue and stop flag are shared by the whole program, so the
 * fixture resets them before each test. Tables of cases cover extensions and links between
 * folders, and some tests raise the stop flag from a host callback to end a scan midway.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "convert/folder_scan.h"
#include "convert/job_queue.h"
#include "convert/run_context.h"
#include "tests/support/convert_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Creates the parent folders first, since an output stream doesn't make them. The content is a
// single letter and no image, which is enough here because the scan goes by the file's name.
void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

struct QueuedJob {
    std::string sourceFile;
    std::string resultFolder;
    ImageFormat format;
    bool operator==(const QueuedJob&) const = default;
};

void PrintTo(const QueuedJob& job, std::ostream* os) {
    *os << job.sourceFile << " -> " << job.resultFolder;
}

// Copies the fields under test out of the global queue in queue order, so a whole scan can be
// compared with one expected list.
std::vector<QueuedJob> QueuedJobs() {
    std::vector<QueuedJob> jobs;
    for (const ConvertJob& job : g_jobQueue) {
        jobs.push_back({job.sourceFile, job.resultFolder, job.format});
    }
    return jobs;
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_jobQueue.RemoveAll();
        g_stopRequested = false;
    }
    void TearDown() override { g_jobQueue.RemoveAll(); }

    std::string Source() const { return (dir.path() / "S").string(); }

    RunContext m_run = GlobalRunContext();

    TempDir dir;
    RecordingHost host;
    // Host and scope must stay in this order. Members are built from top to bottom and destroyed
    // in reverse, so the host exists before its address is taken and outlives the scope.
    ScopedHost scoped{&host};
};

struct ExtensionCase {
    const char* path;
    // An int rather than ImageFormat, to leave room for -1 beside the real formats.
    int format;  // -1: not queued
};

void PrintTo(const ExtensionCase& c, std::ostream* os) {
    *os << c.path;
}

// ScanTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ExtensionTableTest : public ScanTest, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(ExtensionTableTest, QueuesByLastExtensionInAnyCase) {
    // No file is created for these paths, so the decision rests on the text of the path alone.
    QueueImageFile(m_run, GetParam().path, "/R", CopySettings());
    if (GetParam().format < 0) {
        EXPECT_EQ(g_jobQueue.GetCount(), 0);
        EXPECT_EQ(host.total, 0);
    } else {
        ASSERT_EQ(g_jobQueue.GetCount(), 1);
        EXPECT_EQ(g_jobQueue.GetAt(0).format, GetParam().format);
        EXPECT_EQ(g_jobQueue.GetAt(0).sourceFile, GetParam().path);
        EXPECT_EQ(host.total, 1);
    }
}

// Only the text after the last dot of the file name counts. So a.b.gif is a GIF, and .bmp is
// queued although nothing stands before the dot. In dir.bmp/noext the dot belongs to the folder,
// and a. has an empty extension, so neither is queued.
INSTANTIATE_TEST_SUITE_P(
    Extensions, ExtensionTableTest,
    ::testing::Values(ExtensionCase{"/S/a.bmp", FORMAT_BMP}, ExtensionCase{"/S/a.JPG", FORMAT_JPG},
                      ExtensionCase{"/S/a.Jpeg", FORMAT_JPG},
                      ExtensionCase{"/S/a.b.gif", FORMAT_GIF},
                      ExtensionCase{"/S/a.PnG", FORMAT_PNG}, ExtensionCase{"/S/a.tif", FORMAT_TIF},
                      ExtensionCase{"/S/a.TIFF", FORMAT_TIF}, ExtensionCase{"/S/.bmp", FORMAT_BMP},
                      ExtensionCase{"/S/a.jpe", -1}, ExtensionCase{"/S/a.ico", -1},
                      ExtensionCase{"/S/noext", -1}, ExtensionCase{"/S/dir.bmp/noext", -1},
                      ExtensionCase{"/S/a.", -1}, ExtensionCase{"/S/a.bmp.txt", -1},
                      ExtensionCase{"/S/a.bmpx", -1}));

struct AllFormatsCase {
    const char* path;
    int format;  // what --all-formats queues it as
};

void PrintTo(const AllFormatsCase& c, std::ostream* os) {
    *os << c.path;
}

class AllFormatsTableTest : public ScanTest, public ::testing::WithParamInterface<AllFormatsCase> {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        // The ignored counts live in a global that the base SetUp doesn't touch. Without a fresh
        // start, counts from earlier cases would add to the single entry each case expects.
        g_sourceTree = SourceTree{};
    }
};

// The order matters. The call without the option comes first and must leave the queue empty but
// count the extension once, and the map is checked before the second call queues the same path.
TEST_P(AllFormatsTableTest, QueuedOnlyWithTheOptionAndCountedWithout) {
    ConvertSettings all = CopySettings();
    all.extras.allFormats = true;
    EXPECT_FALSE(QueueImageFile(m_run, GetParam().path, "/R", CopySettings()));
    EXPECT_EQ(g_jobQueue.GetCount(), 0);
    std::string extension = GetParam().path;
    // The expected key is the last extension in lower case, so /S/a.b.JXL gives jxl and /S/a.AvIf
    // gives avif.
    extension = extension.substr(extension.rfind('.') + 1);
    for (char& c : extension) {
        // std::tolower is undefined for negative values other than EOF, and plain char may be
        // signed, hence the cast.
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(g_sourceTree.allFormatsIgnored, (std::map<std::string, int32_t>{{extension, 1}}));

    EXPECT_TRUE(QueueImageFile(m_run, GetParam().path, "/R", all));
    ASSERT_EQ(g_jobQueue.GetCount(), 1);
    EXPECT_EQ(g_jobQueue.GetAt(0).format, GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(Extensions, AllFormatsTableTest,
                         ::testing::Values(AllFormatsCase{"/S/a.heic", FORMAT_HEIF},
                                           AllFormatsCase{"/S/IMG_0001.HEIC", FORMAT_HEIF},
                                           AllFormatsCase{"/S/a.Heif", FORMAT_HEIF},
                                           AllFormatsCase{"/S/a.webp", FORMAT_WEBP},
                                           AllFormatsCase{"/S/a.AvIf", FORMAT_AVIF},
                                           AllFormatsCase{"/S/a.b.JXL", FORMAT_JXL}));

TEST_F(ScanTest, AllFormatsChangesNothingElse) {
    ConvertSettings all = CopySettings();
    all.extras.allFormats = true;
    g_sourceTree = SourceTree{};
    // Near misses such as hei and webpx must match neither list. They are not queued with the
    // option, and without it they are not counted as ignored either.
    for (const char* path : {"/S/a.ico", "/S/a.hei", "/S/a.webpx", "/S/noext", "/S/a.txt"}) {
        EXPECT_FALSE(QueueImageFile(m_run, path, "/R", all)) << path;
        EXPECT_FALSE(QueueImageFile(m_run, path, "/R", CopySettings())) << path;
    }
    EXPECT_TRUE(g_sourceTree.allFormatsIgnored.empty());
    EXPECT_TRUE(QueueImageFile(m_run, "/S/a.TIF", "/R", all));
    EXPECT_EQ(g_jobQueue.GetAt(0).format, FORMAT_TIF);
}

// Files and folders are sorted together by name, and a folder is walked completely when its turn
// comes. So B.bmp (0x42) comes first, then all of a (0x61), then b.bmp (0x62). Within a, the
// folder deeper comes before x.png.
TEST_F(ScanTest, WalksDepthFirstInByteOrderAndMirrorsSubFolders) {
    const fs::path s = Source();
    Touch(s / "b.bmp");
    Touch(s / "B.bmp");  // 'B' sorts before 'a'
    Touch(s / "a" / "x.png");
    Touch(s / "a" / "deeper" / "y.gif");
    Touch(s / "c.txt");
    fs::create_directories(s / "empty");
    // The first byte of both names is 0xC3, above every ASCII byte when compared as unsigned. A
    // comparison as signed char would make it negative and put this folder first.
    Touch(s / "\xC3\xA4rger" / "\xC3\xBC.tif");  // non-ASCII sorts after ASCII

    EXPECT_TRUE(ScanFolder(m_run, s.string(), "/R", CopySettings()));
    const std::string S = s.string();
    const std::vector<QueuedJob> expected = {
        {S + "/B.bmp", "/R", FORMAT_BMP},
        {S + "/a/deeper/y.gif", "/R/a/deeper", FORMAT_GIF},
        {S + "/a/x.png", "/R/a", FORMAT_PNG},
        {S + "/b.bmp", "/R", FORMAT_BMP},
        {S + "/\xC3\xA4rger/\xC3\xBC.tif", "/R/\xC3\xA4rger", FORMAT_TIF},
    };
    EXPECT_EQ(QueuedJobs(), expected);
    // The total counts queued images only, so c.txt and the empty folder add nothing.
    EXPECT_EQ(host.total, 5);
}

TEST_F(ScanTest, JobsCarryTheRunsSettings) {
    Touch(fs::path(Source()) / "a.bmp");
    ConvertSettings settings = TypeSettings("png");
    settings.resize = true;
    // Width and height differ so that an exchange of the two would show.
    settings.width = 31;
    settings.height = 17;
    settings.fillColor = RGB(1, 2, 3);
    ScanFolder(m_run, Source(), "/R", settings);
    ASSERT_EQ(g_jobQueue.GetCount(), 1);
    const ConvertSettings& queued = *g_jobQueue.GetAt(0).settings;
    EXPECT_TRUE(queued.resize);
    EXPECT_EQ(queued.width, 31);
    EXPECT_EQ(queued.height, 17);
    EXPECT_STREQ(queued.options.targetExt, "png");
    EXPECT_EQ(queued.fillColor, RGB(1, 2, 3));
}

TEST_F(ScanTest, MissingFolderQueuesNothing) {
    // The temporary folder exists but S was never created in it. The scan reports this by
    // returning false, whereas a scan of an existing folder returns true.
    EXPECT_FALSE(ScanFolder(m_run, Source(), "/R", CopySettings()));
    EXPECT_EQ(g_jobQueue.GetCount(), 0);
    EXPECT_EQ(host.total, 0);
}

// A tree of links made for one case: `s` is the source folder, `out` a
// folder beside it with images of its own.
struct LinkCase {
    const char* name;
    std::function<void(const fs::path& s, const fs::path& out)> make;
    // Copied into settings.extras.followLinks. The same tree can appear twice in the table, once
    // with each value.
    bool followLinks;
    // Source and result paths below S and R, in queue order.
    std::vector<std::pair<std::string, std::string>> queued;
    FolderLinkCounts links;  // {followed, within, outside, walkedAlready, nowhere}
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name << (c.followLinks ? " with followLinks" : "");
}

// Eight links in each of d0 to d3 to the next folder, one image in d4: a
// walk of every path queues it 8^4 times.
void MakeLinkLevels(const fs::path& top) {
    // Only d0 has to be made ahead. Each round creates the next folder, so the folder that
    // receives the links exists by the time its own round begins.
    fs::create_directories(top / "d0");
    for (int level = 0; level < 4; ++level) {
        const fs::path folder = top / ("d" + std::to_string(level));
        fs::create_directories(top / ("d" + std::to_string(level + 1)));
        for (int k = 0; k < 8; ++k) {
            // A relative link target is resolved from the folder that holds the link, so ../d1
            // inside d0 means top/d1. The tree therefore works below any top. Four levels with
            // eight links each make 32 links in all.
            fs::create_directory_symlink("../d" + std::to_string(level + 1),
                                         folder / ("k" + std::to_string(k)));
        }
    }
    Touch(top / "d4" / "img.jpg");
}

void MakeOutside(const fs::path& s, const fs::path& out) {
    Touch(s / "a.bmp");
    Touch(out / "o.bmp");
    Touch(out / "deep" / "p.bmp");
    // Both links lead to the same folder, and link1 sorts first. When links are followed, out is
    // therefore walked under the name link1, and link2 finds it walked already.
    fs::create_directory_symlink(out, s / "link1");
    fs::create_directory_symlink(out, s / "link2");
    fs::create_directory_symlink("..", out / "deep" / "up");  // a loop out of the tree
}

class FolderLinkTest : public ScanTest, public ::testing::WithParamInterface<LinkCase> {};

// Each case builds its tree, scans it once and compares both the queue and the link counts. Every
// case expects true from ScanFolder, even where links lead nowhere.
TEST_P(FolderLinkTest, EachFolderOnceAndEveryLinkCounted) {
    const fs::path s = Source();
    const fs::path out = dir.path() / "out";
    GetParam().make(s, out);
    // Bounds a walk that runs away instead of hanging the test.
    m_run.options.pauseWhileScanning = false;
    host.onTotal = [](int32_t n) {
        if (n > 100) {
            g_stopRequested = true;
        }
    };
    ConvertSettings settings = CopySettings();
    settings.extras.followLinks = GetParam().followLinks;
    EXPECT_TRUE(ScanFolder(m_run, s.string(), "/R", settings));

    std::vector<QueuedJob> expected;
    for (const auto& [source, result] : GetParam().queued) {
        const std::string extension = source.substr(source.rfind('.') + 1);
        // An empty result part stands for the top folder, giving /R itself. The tables use only
        // jpg and bmp files, so two formats are enough.
        expected.push_back({s.string() + "/" + source, "/R" + result,
                            extension == "jpg" ? FORMAT_JPG : FORMAT_BMP});
    }
    EXPECT_EQ(QueuedJobs(), expected);
    const FolderLinkCounts& want = GetParam().links;
    // All counts at zero means the host must get no link report at all. Otherwise it must get
    // exactly one for the whole scan, not one for each folder.
    if (want == FolderLinkCounts{}) {
        EXPECT_TRUE(host.folderLinks.empty());
    } else {
        ASSERT_EQ(host.folderLinks.size(), 1u);
        const FolderLinkCounts& got = host.folderLinks[0];
        EXPECT_EQ(got.followed, want.followed);
        EXPECT_EQ(got.within, want.within);
        EXPECT_EQ(got.outside, want.outside);
        EXPECT_EQ(got.walkedAlready, want.walkedAlready);
        EXPECT_EQ(got.nowhere, want.nowhere);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, FolderLinkTest,
    ::testing::Values(
        // Left alone unless asked for: the whole machine lies below "/".
        LinkCase{"root",
                 [](const fs::path& s, const fs::path&) {
                     Touch(s / "a.bmp");
                     // With links not followed, this one adds 1 to outside and nothing below it is
                     // queued.
                     fs::create_directory_symlink("/", s / "root");
                 },
                 false,
                 {{"a.bmp", ""}},
                 {0, 0, 1, 0, 0}},
        LinkCase{"outside", MakeOutside, false, {{"a.bmp", ""}}, {0, 0, 2, 0, 0}},
        // Walked once, by the first link; the second and the loop below it
        // lead to folders walked already.
        LinkCase{"outside",
                 MakeOutside,
                 true,
                 {{"a.bmp", ""}, {"link1/deep/p.bmp", "/link1/deep"}, {"link1/o.bmp", "/link1"}},
                 {1, 0, 0, 2, 0}},
        LinkCase{"ancestor",
                 [](const fs::path& s, const fs::path&) {
                     Touch(s / "sub" / "b.bmp");
                     // Both links in sub lead back to the source folder, this one by its full path
                     // and the next by a relative one. They count as within even though following
                     // is on, so sub/b.bmp is queued once and the walk doesn't go round in
                     // circles.
                     fs::create_directory_symlink(s, s / "sub" / "loop");
                     fs::create_directory_symlink("..", s / "sub" / "up");
                 },
                 true,
                 {{"sub/b.bmp", "/sub"}},
                 {0, 2, 0, 0, 0}},
        // Each folder is walked where it lies, though a link to it comes first.
        LinkCase{"siblings",
                 [](const fs::path& s, const fs::path&) {
                     Touch(s / "a" / "x.bmp");
                     Touch(s / "b" / "y.bmp");
                     // The digit 0 sorts before x, so the scan meets this link before it has
                     // reached b. The image must still be queued as b/y.bmp and not below a/0toB.
                     fs::create_directory_symlink("../b", s / "a" / "0toB");
                     fs::create_directory_symlink("../a", s / "b" / "0toA");
                 },
                 false,
                 {{"a/x.bmp", "/a"}, {"b/y.bmp", "/b"}},
                 {0, 2, 0, 0, 0}},
        LinkCase{"levels",
                 [](const fs::path& s, const fs::path&) { MakeLinkLevels(s); },
                 false,
                 {{"d4/img.jpg", "/d4"}},
                 {0, 32, 0, 0, 0}},
        // Out of the tree and followed: still one job, through the first link
        // of each level.
        LinkCase{"levels",
                 [](const fs::path& s, const fs::path& out) {
                     MakeLinkLevels(out);
                     fs::create_directories(s);
                     // The walk follows top to d0 and then k0 on each of the four levels, which
                     // makes 5 links followed. The other seven links on each level lead to folders
                     // walked already, and 4 times 7 gives 28.
                     fs::create_directory_symlink(out / "d0", s / "top");
                 },
                 true,
                 {{"top/k0/k0/k0/k0/img.jpg", "/top/k0/k0/k0/k0"}},
                 {5, 0, 0, 28, 0}},
        // Neither queued nor passed over, as before: only counted.
        LinkCase{"dangling",
                 [](const fs::path& s, const fs::path& out) {
                     Touch(s / "a.bmp");
                     // This name has an extension that would be queued, but its target doesn't
                     // exist. It counts as leading nowhere, as does the link to a missing folder
                     // below, which gives 2.
                     fs::create_symlink(s / "missing.bmp", s / "gone.bmp");
                     fs::create_directory_symlink(out / "missing", s / "gonedir");
                 },
                 false,
                 {{"a.bmp", ""}},
                 {0, 0, 0, 0, 2}},
        // A link to a file queued already is queued again under its own
        // name, as before: its result mirrors the link.
        LinkCase{"fileTwice",
                 [](const fs::path& s, const fs::path&) {
                     Touch(s / "a.bmp");
                     // Links to existing files stay out of the folder link counts, so this case
                     // expects no link report.
                     fs::create_symlink("a.bmp", s / "b.bmp");
                 },
                 false,
                 {{"a.bmp", ""}, {"b.bmp", ""}},
                 {}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) {
        // Names within a suite must be unique, and outside and levels each occur twice. The suffix
        // tells them apart, as in levels and levelsFollowed.
        return std::string(info.param.name) + (info.param.followLinks ? "Followed" : "");
    });

TEST_F(ScanTest, LinksToFilesAreQueued) {
    const fs::path s = Source();
    Touch(dir.path() / "elsewhere.bmp");
    // The link's own folder must exist before the link can be made, and the Touch above created
    // nothing inside S.
    fs::create_directories(s);
    fs::create_symlink(dir.path() / "elsewhere.bmp", s / "linked.bmp");
    ScanFolder(m_run, s.string(), "/R", CopySettings());
    ASSERT_EQ(g_jobQueue.GetCount(), 1);
    // The job carries the path of the link inside the source folder, not the path of the file it
    // leads to.
    EXPECT_EQ(g_jobQueue.GetAt(0).sourceFile, s.string() + "/linked.bmp");
}

TEST_F(ScanTest, StopEndsTheWalkAtTheNextEntry) {
    const fs::path s = Source();
    for (char c = 'a'; c <= 'j'; ++c) {
        Touch(s / "sub" / (std::string(1, c) + ".bmp"));
    }
    Touch(s / "z.bmp");
    // The flag goes up while the third image, sub/c.bmp, is being reported. The files d to j in
    // the same folder must then be left out, and so must z.bmp one level up, so the stop has to
    // end the outer walk too.
    host.onTotal = [](int32_t n) {
        if (n == 3) {
            g_stopRequested = true;
        }
    };
    ScanFolder(m_run, s.string(), "/R", CopySettings());
    EXPECT_EQ(g_jobQueue.GetCount(), 3);
    EXPECT_EQ(g_jobQueue.GetAt(2).sourceFile, s.string() + "/sub/c.bmp");
}

TEST(EnsureDirectoriesTest, CreatesEveryFolderUpToTheLastSlash) {
    TempDir dir;
    const std::string root = dir.path().string();
    // The closing slash makes Y a folder part, so both X and Y are created.
    EnsureDirectories(root + "/X/Y/");
    EXPECT_TRUE(fs::is_directory(root + "/X/Y"));
    EnsureDirectories(root + "/P/Q");  // the last part names no folder
    EXPECT_TRUE(fs::is_directory(root + "/P"));
    EXPECT_FALSE(fs::exists(root + "/P/Q"));
    EnsureDirectories(root + "/X/Y/");  // existing folders are passed over
    EXPECT_TRUE(fs::is_directory(root + "/X/Y"));
}

TEST(EnsureDirectoriesTest, NeverCreatesThePartBeforeTheFirstSlash) {
    TempDir dir;
    const fs::path previous = fs::current_path();
    // Relative paths start at the current folder, so the test moves into an empty one where
    // anything created would show up.
    fs::current_path(dir.path());
    EnsureDirectories("first/second/");
    EnsureDirectories("nothing");
    // The old folder comes back before the check and before the temporary folder goes away, so
    // later tests don't run from a folder that no longer exists.
    fs::current_path(previous);
    // Nothing may have been created. In first/second/ the part before the first slash is missing,
    // so second can't be made below it either, and the other text has no slash at all. In an
    // absolute path that first part is empty.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
