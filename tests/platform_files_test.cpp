/*
 * Checks the file and thread helpers against the real file system and real threads. Each file test
 * builds its files, folders and links in a temporary folder of its own, calls one helper and
 * compares what is then on disk or in the returned listing. Failures are checked along with what
 * they leave behind, such as an untouched source. The last test holds a worker thread at a flag,
 * so its running state can be observed without depending on timing.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/files.h"
#include "platform/thread.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Follows links, as stat does. If stat fails, the test is marked as failed but goes on with a time
// of zero.
timespec ModificationTime(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

TEST(ListFolderTest, ListsInByteOrderWithDotsAndFolderFlags) {
    TempDir dir;
    // The names are made out of order, and the fourth is one letter of two bytes above 0x7F, so it
    // comes last only if bytes compare as unsigned.
    for (const char* name : {"b", "B", "a.bmp", "\xC3\xA4", "-x"}) {
        WriteBytes(dir.File(name), {});
    }
    fs::create_directory(dir.path() / "sub");
    fs::create_directory_symlink(dir.path() / "sub", dir.path() / "link");
    fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");

    FolderListing listing;
    ASSERT_TRUE(ListFolder(dir.path().string(), &listing));
    std::vector<std::string> names;
    std::vector<std::string> folders;
    std::vector<std::string> links;
    for (const FolderEntry& entry : listing.entries) {
        names.push_back(entry.name);
        if (entry.isFolder) {
            folders.push_back(entry.name);
        }
        if (entry.isLink) {
            links.push_back(entry.name);
            // What a link leads to, or nothing.
            EXPECT_EQ(entry.id == FileId{}, entry.name == "dangling");
        }
    }
    // By byte value '-' (0x2D) comes before '.' (0x2E), and 'B' (0x42) before 'a' (0x61).
    EXPECT_EQ(names, (std::vector<std::string>{"-x", ".", "..", "B", "a.bmp", "b", "dangling",
                                               "link", "sub", "\xC3\xA4"}));
    // A link to a folder counts as a folder as well as a link, while the dangling one is only a
    // link.
    EXPECT_EQ(folders, (std::vector<std::string>{".", "..", "link", "sub"}));
    EXPECT_EQ(links, (std::vector<std::string>{"dangling", "link"}));

    FolderListing viaLink;
    ASSERT_TRUE(ListFolder(dir.File("link"), &viaLink));
    FolderListing sub;
    ASSERT_TRUE(ListFolder(dir.File("sub"), &sub));
    // The id belongs to the folder reached, so the path through the link and the direct path
    // agree, and so does the entry for the link in the parent's listing.
    EXPECT_EQ(viaLink.id, sub.id);
    EXPECT_EQ(std::find_if(listing.entries.begin(), listing.entries.end(),
                           [](const FolderEntry& entry) { return entry.name == "link"; })
                  ->id,
              sub.id);
    EXPECT_NE(listing.id, sub.id);
    EXPECT_FALSE(ListFolder(dir.File("a.bmp"), &sub));
    EXPECT_FALSE(ListFolder(dir.File("nothing"), &sub));
}

TEST(CreateFolderTest, MakesOneLevel) {
    TempDir dir;
    EXPECT_TRUE(CreateFolder(dir.File("x")));
    // A folder that already exists is a failure, not a success.
    EXPECT_FALSE(CreateFolder(dir.File("x")));
    EXPECT_FALSE(CreateFolder(dir.File("y/z")));
    EXPECT_TRUE(fs::is_directory(dir.File("x")));
}

TEST(CopyFileTest, KeepsContentsAndModificationTimeAndOverwrites) {
    TempDir dir;
    const std::vector<uint8_t> contents(200000, 7);  // more than one buffer
    WriteBytes(dir.File("src"), contents);
    const timespec old{1000000000, 123456789};
    // utimensat takes the access time first and the modification time second.
    const timespec times[2] = {old, old};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.File("src").c_str(), times, 0), 0);
    // The old destination is 100,000 bytes longer than the source, so a copy that did not shorten
    // it would leave a tail of ones.
    WriteBytes(dir.File("dst"), std::vector<uint8_t>(300000, 1));

    ASSERT_TRUE(CopyFile(dir.File("src"), dir.File("dst"), false));
    EXPECT_EQ(ReadBytes(dir.File("dst")), contents);
    EXPECT_EQ(ModificationTime(dir.File("dst")).tv_sec, old.tv_sec);
    EXPECT_EQ(ModificationTime(dir.File("dst")).tv_nsec, old.tv_nsec);
    // With true as the last argument an existing destination makes the copy fail.
    EXPECT_FALSE(CopyFile(dir.File("src"), dir.File("dst"), true));
}

TEST(CopyFileTest, RefusesToCopyAFileOntoItself) {
    TempDir dir;
    const std::vector<uint8_t> contents{1, 2, 3};
    WriteBytes(dir.File("src"), contents);
    // A hard link shares nothing with the source's path, so comparing names cannot find it.
    // Opening such a destination for overwriting would empty the source before it was read.
    fs::create_hard_link(dir.File("src"), dir.File("hard"));
    fs::create_symlink(dir.File("src"), dir.File("soft"));
    for (const char* destination : {"src", "hard", "soft"}) {
        EXPECT_FALSE(CopyFile(dir.File("src"), dir.File(destination), false)) << destination;
        EXPECT_EQ(ReadBytes(dir.File("src")), contents) << destination;
    }
}

TEST(CopyFileTest, FailsForMissingSourceFolderOrDestination) {
    TempDir dir;
    WriteBytes(dir.File("src"), {1});
    EXPECT_FALSE(CopyFile(dir.File("missing"), dir.File("dst"), false));
    EXPECT_FALSE(CopyFile(dir.path().string(), dir.File("dst"), false));
    EXPECT_FALSE(CopyFile(dir.File("src"), dir.File("no/dst"), false));
    // Neither the missing source nor the folder as source may leave an empty destination behind.
    EXPECT_FALSE(fs::exists(dir.File("dst")));
}

TEST(WorkerThreadTest, RunsTheBodyAndReportsWhenItHasReturned) {
    std::atomic<bool> release{false};
    int result = 0;
    CWorkerThread thread([&] {
        // The body cannot return before the flag is set, so the first IsRunning check does not
        // depend on how fast the thread is.
        while (!release) {
            SleepMilliseconds(1);
        }
        result = 42;
    });
    EXPECT_TRUE(thread.IsRunning());
    release = true;
    thread.Wait();
    EXPECT_FALSE(thread.IsRunning());
    // result is a plain int written by the worker, so it is read only after Wait has returned.
    EXPECT_EQ(result, 42);
    thread.Wait();  // waiting twice is harmless
}

}  // namespace
