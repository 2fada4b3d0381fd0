// imgconv run as a process: options, exact report, exit codes, Ctrl-C.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "image/sharpen.h"
#include "platform/result_file.h"
#include "tests/support/convert_support.h"
#include "tests/support/exif_fixture.h"
#include "tests/support/open_gate.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class Process {
public:
    // stderr goes to errPath when given (a terminal, say), else to a file.
    // stdin comes from inPath when given. stdout and stderr are outFd and
    // errFd when given (read then by their owner).
    Process(const std::vector<std::string>& args, const std::string& workDir, const TempDir& io,
            const std::string& errPath = "", const std::vector<std::string>& environment = {},
            const std::string& inPath = "", int outFd = -1, int errFd = -1)
        : m_outPath(outFd < 0 ? io.File("stdout.txt") : ""),
          m_errPath(errPath.empty() ? io.File("stderr.txt") : errPath),
          m_errIsFile(errPath.empty() && errFd < 0) {
        std::vector<char*> argv;
        std::string program = IMGCONV_BINARY;
        argv.push_back(program.data());
        m_args = args;
        for (std::string& arg : m_args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!inPath.empty()) {
            posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
        }
        if (outFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        if (errFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, errFd, 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        if (!workDir.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
        }
        std::vector<std::string> variables = environment;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            variables.push_back(*variable);
        }
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()),
                  0);
        posix_spawn_file_actions_destroy(&actions);
    }

    void Signal(int signal) const { kill(m_pid, signal); }

    // Waits for the exit; a process that has not ended after a minute is
    // killed and the test fails, so no test can hang.
    Outcome Wait() const {
        const int pidfd = int(syscall(SYS_pidfd_open, m_pid, 0));
        if (pidfd >= 0) {
            pollfd exited{pidfd, POLLIN, 0};
            if (poll(&exited, 1, 60000) != 1) {
                ADD_FAILURE() << "imgconv did not end";
                kill(m_pid, SIGKILL);
            }
            close(pidfd);
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        Outcome outcome;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        if (!m_outPath.empty()) {
            const std::vector<uint8_t> out = ReadBytes(m_outPath);
            outcome.out.assign(out.begin(), out.end());
        }
        if (m_errIsFile) {
            const std::vector<uint8_t> err = ReadBytes(m_errPath);
            outcome.err.assign(err.begin(), err.end());
        }
        return outcome;
    }

private:
    std::string m_outPath;
    std::string m_errPath;
    bool m_errIsFile;
    std::vector<std::string> m_args;
    pid_t m_pid = -1;
};

class CliTest : public ::testing::Test {
protected:
    Outcome Run(const std::vector<std::string>& args, const std::string& workDir = "") {
        return Process(args, workDir, io).Wait();
    }
    std::string S(const std::string& rest = "") const { return Path("S", rest); }
    std::string R(const std::string& rest = "") const { return Path("R", rest); }
    std::string Path(const std::string& top, const std::string& rest) const {
        return (dir.path() / top).string() + (rest.empty() ? "" : "/" + rest);
    }

    void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        WriteBytes(path, bytes);
    }

    TempDir dir;
    TempDir io;
};

TEST_F(CliTest, ReportsExactlyAndExitsOneOnFailure) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    Write(S("z.bmp"), {'B', 'M'});
    Write(S("sub/b.bmp"), {'x'});
    Write(S("notes.txt"), {'x'});
    const Outcome outcome = Run({S(), R()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out,
              "Total: 3\n"
              "Transfered: 3\n"
              "Transfered successfully: 1\n"
              "Transfered with error: 2\n"
              "Error images:\n" +
                  S("sub/b.bmp") + "\n" + S("z.bmp") +
                  "\n"
                  "Procedure completed.\n");
    // No progress line when stderr is no terminal; one line per failure, as it fails.
    const std::string bPrefix = "imgconv: " + S("sub/b.bmp") + ": ";
    const std::string zPrefix = "imgconv: " + S("z.bmp") + ": ";
    const size_t newline = outcome.err.find('\n');
    ASSERT_NE(newline, std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.rfind(bPrefix, 0), 0u) << outcome.err;
    EXPECT_GT(newline, bPrefix.size()) << "a reason follows";
    EXPECT_EQ(outcome.err.compare(newline + 1, zPrefix.size(), zPrefix), 0) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 2) << outcome.err;
    EXPECT_EQ(ListFiles(R()), std::vector<std::string>{"a.bmp"});
}

TEST_F(CliTest, AllFormatsReadsThePhoneAndWebFormatsAndSaysSoWithout) {
    const std::string fixtures = IMGCONV_LIBRARY_FIXTURES;
    for (const char* name : {"a.heic", "sub/B.HEIC", "c.heif"}) {
        Write(S(name), ReadBytes(fixtures + "/alpha.heic"));
    }
    Write(S("d.webp"), ReadBytes(fixtures + "/alpha.webp"));
    Write(S("e.avif"), ReadBytes(fixtures + "/alpha.avif"));
    Write(S("f.jxl"), ReadBytes(fixtures + "/alpha.jxl"));
    Write(S("notes.txt"), {'x'});
    WriteSolidBmp(S("g.bmp"), 3, 3);

    const Outcome without = Run({"-t", "png", S(), R("without")});
    EXPECT_EQ(without.status, 0);
    EXPECT_EQ(without.out,
              "Total: 1\nTransfered: 1\nTransfered successfully: 1\nTransfered with error: 0\n"
              "Error images:\nProcedure completed.\n"
              "Files passed over for their extension: 7 (--all-formats reads 6 of them: heic 2, "
              "heif 1, webp 1, avif 1, jxl 1)\n");
    EXPECT_EQ(ListFiles(R("without")), std::vector<std::string>{"g.png"});

    const Outcome with = Run({"-a", "-t", "png", S(), R("with")});
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.out.find("passed over"), std::string::npos) << with.out;
    EXPECT_EQ(ListFiles(R("with")), (std::vector<std::string>{"a.png", "c.png", "d.png", "e.png",
                                                              "f.png", "g.png", "sub/B.png"}));
    CRasterImage image;
    ASSERT_TRUE(image.Load(R("with/sub/B.png").c_str(), FORMAT_PNG));
    EXPECT_EQ(image.m_header.biWidth, 37);
}

// A library's own trace of a damaged file becomes the reason on its one
// line, with a sound file beside it converting on another worker.
TEST_F(CliTest, ALibrarysTraceBecomesTheReason) {
    std::vector<uint8_t> jxl = ReadBytes(std::string(IMGCONV_LIBRARY_FIXTURES) + "/alpha.jxl");
    Write(S("sound.jxl"), jxl);
    for (size_t at = 40; at < jxl.size(); at += 7) {
        jxl[at] = uint8_t(jxl[at] ^ 0x55);
    }
    Write(S("damaged.jxl"), jxl);

    const Outcome outcome = Run({"-a", "-j", "2", "-t", "png", S(), R()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "imgconv: " + S("damaged.jxl") +
                               ": Corrupted JPEG XL file: Invalid huffman tree number 0, "
                               "alphabet size 15\n");
    EXPECT_EQ(ListFiles(R()), std::vector<std::string>{"sound.png"});
}

// libjxl's trace of a damaged file, blank lines and notices included, stays
// off stderr: cjxl's files with each bit of their headers flipped in turn,
// and cut short, fail with one line each.
TEST_F(CliTest, DamagedJpegXlFilesFailWithOneLineEach) {
    CRasterImage picture;
    FillPattern(picture, 96, 64, 24);
    ASSERT_TRUE(picture.Save(io.File("picture.png").c_str(), FORMAT_PNG));
    int damaged = 0;
    for (const char* distance : {"0", "1"}) {
        const std::string jxl = io.File(std::string("d") + distance + ".jxl");
        ASSERT_EQ(std::system(("cjxl -d " + std::string(distance) + " '" + io.File("picture.png") +
                               "' '" + jxl + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const std::vector<uint8_t> whole = ReadBytes(jxl);
        ASSERT_GT(whole.size(), 40u);
        for (size_t bit = 16; bit < 40 * 8; ++bit) {
            std::vector<uint8_t> bytes = whole;
            bytes[bit / 8] = uint8_t(bytes[bit / 8] ^ (1u << (bit % 8)));
            Write(S("d" + std::string(distance) + "-bit" + std::to_string(bit) + ".jxl"), bytes);
            ++damaged;
        }
        for (size_t size = 8; size < whole.size(); size += whole.size() / 8) {
            Write(S("d" + std::string(distance) + "-cut" + std::to_string(size) + ".jxl"),
                  std::vector<uint8_t>(whole.begin(), whole.begin() + long(size)));
            ++damaged;
        }
    }

    const Outcome outcome = Run({"-a", "-j", "2", "-t", "png", S(), R()});
    EXPECT_EQ(outcome.status, 1);
    const std::string heading = "Error images:\n";
    const size_t listed = outcome.out.find(heading);
    ASSERT_NE(listed, std::string::npos) << outcome.out;
    std::istringstream failures(outcome.out.substr(listed + heading.size()));
    std::vector<std::string> failed;
    for (std::string line; std::getline(failures, line) && line != "Procedure completed.";) {
        failed.push_back(line);
    }
    EXPECT_GT(failed.size(), size_t(damaged / 2));
    std::istringstream err(outcome.err);
    size_t lines = 0;
    for (std::string line; std::getline(err, line); ++lines) {
        EXPECT_FALSE(line.empty()) << "a blank line after line " << lines;
        const bool named = std::any_of(failed.begin(), failed.end(), [&](const std::string& file) {
            return line.rfind("imgconv: " + file + ": ", 0) == 0;
        });
        EXPECT_TRUE(named) << line;
    }
    EXPECT_EQ(lines, failed.size()) << outcome.err;
}

TEST_F(CliTest, AResizedTiffIsWrittenAsTiffOnlyWithAllFormats) {
    CRasterImage source;
    FillPattern(source, 12, 10, 24);
    fs::create_directories(S());
    ASSERT_TRUE(source.Save(S("a.tif").c_str(), FORMAT_TIF));
    EXPECT_EQ(Run({"-s", "6x5", S(), R("today")}).status, 1);
    EXPECT_TRUE(ListFiles(R("today")).empty());

    ASSERT_EQ(Run({"-a", "-s", "6x5", S(), R("all")}).status, 0);
    CRasterImage result;
    ASSERT_TRUE(result.Load(R("all/a.tif").c_str(), FORMAT_TIF)) << result.m_info.errorText;
    EXPECT_EQ(result.m_header.biWidth, 6);
    EXPECT_EQ(result.m_header.biHeight, 5);
}

TEST_F(CliTest, ExitsZeroWhenEverythingConverts) {
    fs::create_directories(S());
    Outcome outcome = Run({"--quiet", S(), R()});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out,
              "Total: 0\nTransfered: 0\nTransfered successfully: 0\nTransfered with error: 0\n"
              "Error images:\nProcedure completed.\n");
    WriteSolidBmp(S("a.bmp"), 3, 3);
    EXPECT_EQ(Run({S(), R()}).status, 0);
}

TEST_F(CliTest, SizeFillTypeAndNumberOptions) {
    WriteSolidBmp(S("b.bmp"), 1000, 500);
    WriteSolidBmp(S("a/x.bmp"), 500, 1000);
    const Outcome outcome = Run({"-s", "400x400", "--fill=#ff0000", "--type=bmp", "-n", S(), R()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    ASSERT_EQ(ListFiles(R()), (std::vector<std::string>{"2.bmp", "a/1.bmp"}));
    CRasterImage image;
    LoadBmp(R("2.bmp"), &image);
    EXPECT_EQ(image.m_header.biWidth, 400);
    EXPECT_EQ(image.m_header.biHeight, 400);
    EXPECT_EQ(PixelAt(image, 0, 0), (std::vector<uint8_t>{0, 0, 255}));

    // Short forms; fill defaults to white; size without fill fits only.
    Run({"-s400x400", "-f", "-tbmp", S(), R("white")});
    LoadBmp(R("white/b.bmp"), &image);
    EXPECT_EQ(PixelAt(image, 0, 0), (std::vector<uint8_t>{255, 255, 255}));
    Run({"--size=400x400", "--fill=00ff00", S(), R("green")});
    LoadBmp(R("green/b.bmp"), &image);
    EXPECT_EQ(PixelAt(image, 0, 0), (std::vector<uint8_t>{0, 255, 0}));
    Run({"--size=400x400", S(), R("fit")});
    LoadBmp(R("fit/b.bmp"), &image);
    EXPECT_EQ(image.m_header.biHeight, 200);
}

TEST_F(CliTest, JpegAndJpgNameTheSameType) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    const Outcome jpeg = Run({"--type=jpeg", S(), R("1")});
    const Outcome jpg = Run({"-t", "jpg", S(), R("2")});
    EXPECT_EQ(jpeg.status, jpg.status);
    EXPECT_EQ(ListFiles(R("1")), ListFiles(R("2")));
    if (jpeg.status == 0) {
        EXPECT_EQ(ListFiles(R("1")), std::vector<std::string>{"a.jpg"});
    }
}

TEST_F(CliTest, RelativeFoldersAreMadeAbsolute) {
    Write(S("bad.bmp"), {'x'});
    const Outcome outcome = Run({"S/", "R"}, dir.path().string());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.out.find("\n" + S("bad.bmp") + "\n"), std::string::npos) << outcome.out;
}

// Every failure names its file and says why; a file that converts with a
// library warning says so; the decode limit is the user's to set.
TEST_F(CliTest, ReasonsWarningsAndThePixelLimit) {
    WriteSolidBmp(S("big.bmp"), 20, 10);
    Write(S("text.png"), {'h', 'e', 'l', 'l', 'o'});
    CRasterImage photo;
    FillPattern(photo, 64, 64, 24);
    ASSERT_TRUE(photo.Save(S("cut.jpg").c_str(), FORMAT_JPG));
    std::vector<uint8_t> jpeg = ReadBytes(S("cut.jpg"));
    jpeg.resize(jpeg.size() * 2 / 3);  // the picture's data ends early
    Write(S("cut.jpg"), jpeg);

    const Outcome limited = Run({"--max-pixels=199", "-t", "png", S(), R("limited")});
    EXPECT_EQ(limited.status, 1);
    EXPECT_NE(limited.err.find("imgconv: " + S("big.bmp") +
                               ": image is 20×10, above the 0.00019-megapixel limit\n"),
              std::string::npos)
        << limited.err;
    EXPECT_NE(limited.err.find("imgconv: " + S("text.png") + ": PNG file is cut short\n"),
              std::string::npos)
        << limited.err;
    // Every line on stderr names a source file.
    for (size_t at = 0; at < limited.err.size(); at = limited.err.find('\n', at) + 1) {
        EXPECT_EQ(limited.err.compare(at, 9 + S().size(), "imgconv: " + S()), 0) << limited.err;
    }

    const Outcome unlimited = Run({"--max-pixels=0", "-t", "png", S(), R("unlimited")});
    EXPECT_NE(unlimited.err.find("imgconv: " + S("cut.jpg") + ": warning: "), std::string::npos)
        << unlimited.err;
    EXPECT_EQ(ListFiles(R("unlimited")), (std::vector<std::string>{"big.png", "cut.png"}));
    EXPECT_EQ(Run({"--max-pixels=200", "-t", "png", S(), R("edge")}).err.find("big.bmp"),
              std::string::npos);
}

// The memory a decode may take is the user's to set too, and a refusal
// says how much the file needs.
TEST_F(CliTest, MemoryLimitRefusesWithTheNeed) {
    WriteSolidBmp(S("big.bmp"), 1000, 1000);  // a block of 2.9 MB
    const Outcome tight = Run({"--max-memory=2M", "-t", "png", S(), R("tight")});
    EXPECT_EQ(tight.status, 1);
    EXPECT_EQ(tight.err, "imgconv: " + S("big.bmp") + ": needs 3 MB, above the 2 MB limit\n");
    EXPECT_EQ(Run({"--max-memory=3M", "-t", "png", S(), R("enough")}).status, 0);
    EXPECT_EQ(ListFiles(R("enough")), std::vector<std::string>{"big.png"});
}

TEST_F(CliTest, DryRunListsEveryResultAndWritesNothing) {
    WriteSolidBmp(S("b.bmp"), 3, 3);
    WriteSolidBmp(S("sub/a.bmp"), 3, 3);
    const Outcome outcome = Run({"--dry-run", "-t", "PNG", "-n", "--number-width=3", S(), R()});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, S("b.bmp") + " -> " + R("001.png") + "\n" + S("sub/a.bmp") + " -> " +
                               R("sub/002.png") +
                               "\nNumbers as planned; in the real run a file that fails gives "
                               "its number to the next file.\n");
    EXPECT_FALSE(fs::exists(R()));
    // Without numbers there is nothing to warn of.
    EXPECT_EQ(
        Run({"--dry-run", S(), R()}).out,
        S("b.bmp") + " -> " + R("b.bmp") + "\n" + S("sub/a.bmp") + " -> " + R("sub/a.bmp") + "\n");
}

// A dry run prints the names the run writes: {date} is the photo's EXIF day,
// not the file's, whichever the file's own date is.
TEST_F(CliTest, DryRunNamesWhatTheRunWrites) {
    Write(S("shot.jpg"), JpegWithExifDate("2021:07:04 10:00:00"));
    WriteSolidBmp(S("scan.bmp"), 2, 2);
    const timespec times[2] = {{0, UTIME_OMIT}, {1300000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, S("shot.jpg").c_str(), times, 0), 0);
    const auto namesOf = [](const std::string& out) {
        std::vector<std::string> names;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" -> ") != std::string::npos) {
                names.push_back(line);
            }
        }
        return names;
    };
    for (const char* type : {"png", "jpeg"}) {
        const std::vector<std::string> options = {"--name={date}-{name}", "-t", type};
        std::vector<std::string> dry = options;
        dry.insert(dry.end(), {"--dry-run", S(), R(type)});
        std::vector<std::string> real = options;
        real.insert(real.end(), {"-v", S(), R(type)});
        const Outcome planned = Run(dry);
        EXPECT_EQ(planned.status, 0) << planned.err;
        EXPECT_NE(planned.out.find(S("shot.jpg") + " -> " + R(type) + "/2021-07-04-shot."),
                  std::string::npos)
            << planned.out;
        const Outcome done = Run(real);
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(namesOf(planned.out), namesOf(done.out)) << type;
        EXPECT_EQ(namesOf(done.out).size(), 2u) << done.out;
    }
}

// Files named one by one go straight into the result folder; a name given
// twice fails the second time, and the source is never written.
TEST_F(CliTest, SingleFilesGoIntoTheResultFolder) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("sub/b.bmp"), 3, 3);
    const Outcome one = Run({"-t", "png", S("sub/b.bmp"), R()});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(ListFiles(R()), std::vector<std::string>{"b.png"});

    const Outcome many =
        Run({"-t", "png", S("a.bmp"), S("sub/b.bmp"), S("sub/../a.bmp"), S("x.bmp"), R("many")});
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(ListFiles(R("many")), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_NE(many.err.find(S("a.bmp") + ": result name '" + R("many/a.png") +
                            "' is already used in this run"),
              std::string::npos)
        << many.err;
    EXPECT_NE(many.err.find(S("x.bmp") + ": No such file or directory"), std::string::npos)
        << many.err;

    // A copy into the source's own folder would overwrite it.
    const std::vector<uint8_t> before = ReadBytes(S("a.bmp"));
    EXPECT_EQ(Run({S("a.bmp"), S()}).status, 1);
    EXPECT_EQ(ReadBytes(S("a.bmp")), before);
}

// A result folder that cannot be written ends the run before any job, named
// as typed whatever comes before it.
TEST_F(CliTest, AnUnwritableResultFolderIsNamedAsTyped) {
    WriteSolidBmp(S("a.png"), 3, 3);
    WriteSolidBmp(S("b.bmp"), 3, 3);
    Write(S("file.txt"), {'x'});
    Write(S("list.txt"), {'b', '.', 'b', 'm', 'p', '\n'});
    const std::vector<std::string> cases[] = {
        {"--files-from=list.txt", "file.txt"},
        {"--files-from=list.txt", "file.txt/out"},
        {"--files-from=list.txt", ".", "file.txt"},
        {"a.png", "b.bmp", "file.txt"},
        {"a.png", "file.txt/out"},
    };
    for (const std::vector<std::string>& args : cases) {
        const Outcome outcome = Run(args, S());
        EXPECT_EQ(outcome.status, 2) << args.back();
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "imgconv: cannot write result folder '" + args.back() +
                                   "': Not a directory\n"
                                   "Try 'imgconv --help' for more information.\n");
    }
    EXPECT_EQ(ListFiles(S()), (std::vector<std::string>{"a.png", "b.bmp", "file.txt", "list.txt"}));
}

// Un-sharded copies writing one result folder at once replace each other's
// results; none takes the others' files for its own, and each still fails
// its own second use of a name.
TEST_F(CliTest, CopiesIntoOneResultFolderFailOnlyTheirOwnCollisions) {
    constexpr int kCopies = 3;
    constexpr int kImages = 300;
    for (int i = 0; i < kImages; ++i) {
        const std::string name = std::to_string(1000 + i).substr(1);
        WriteSolidBmp(S("p" + name + ".bmp"), 2, 2, uint8_t(i));
    }
    const auto runCopies = [&] {
        std::vector<std::unique_ptr<TempDir>> ios;
        std::vector<std::unique_ptr<Process>> copies;
        for (int copy = 0; copy < kCopies; ++copy) {
            ios.push_back(std::make_unique<TempDir>());
            copies.push_back(std::make_unique<Process>(
                std::vector<std::string>{"-q", "-t", "png", S(), R()}, "", *ios.back()));
        }
        std::vector<Outcome> outcomes;
        for (const std::unique_ptr<Process>& copy : copies) {
            outcomes.push_back(copy->Wait());
        }
        return outcomes;
    };
    for (const Outcome& outcome : runCopies()) {
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
    }
    EXPECT_EQ(ListFiles(R()).size(), size_t(kImages));
    CRasterImage last;
    ASSERT_TRUE(last.Load(R("p299.png").c_str(), FORMAT_PNG));
    EXPECT_EQ(PixelAt(last, 1, 1), (std::vector<uint8_t>{200, 90, uint8_t(kImages - 1)}));

    // p000.png gives the name p000.bmp has given already.
    CRasterImage png;
    FillPattern(png, 2, 2, 24);
    ASSERT_TRUE(png.Save(S("p000.png").c_str(), FORMAT_PNG));
    for (const Outcome& outcome : runCopies()) {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "imgconv: " + S("p000.png") + ": result name '" + R("p000.png") +
                                   "' is already used in this run by '" + S("p000.bmp") + "'\n");
    }
}

// Some folders take no file whatever access() says: the up-front check
// makes one, so the run ends before any job.
TEST_F(CliTest, AResultFolderThatTakesNoFileFailsUpFront) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root is told /proc is writable";
    }
    WriteSolidBmp(S("a.bmp"), 3, 3);
    for (const std::string result : {"/proc", "/proc/out"}) {
        const Outcome outcome = Run({S(), result});
        EXPECT_EQ(outcome.status, 2) << result;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind("imgconv: cannot write result folder '" + result + "': ", 0),
                  0u)
            << outcome.err;
    }
}

// A folder named among the files (after the first, which would make a
// folder run), or listed, fails as one; it is not passed over for its
// extension.
TEST_F(CliTest, AFolderNamedAsAFileFails) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    fs::create_directories(S("sub"));
    fs::create_directories(S("pics.jpg"));
    const std::string list = "a.bmp\nsub\npics.jpg\n";
    WriteBytes(io.File("list.txt"), std::vector<uint8_t>(list.begin(), list.end()));
    const std::vector<std::string> runs[] = {
        {S("a.bmp"), S("sub"), S("pics.jpg"), R("files")},
        {"--files-from=" + io.File("list.txt"), S(), R("listed")},
    };
    for (const std::vector<std::string>& args : runs) {
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 1) << args.back();
        EXPECT_EQ(outcome.err, "imgconv: " + S("sub") + ": is a folder\nimgconv: " + S("pics.jpg") +
                                   ": is a folder\n");
        EXPECT_NE(outcome.out.find("Total: 3\nTransfered: 3\nTransfered successfully: 1\n"
                                   "Transfered with error: 2\n"),
                  std::string::npos)
            << outcome.out;
    }
    EXPECT_EQ(ListFiles(R()), (std::vector<std::string>{"files/a.bmp", "listed/a.bmp"}));
}

// A limit below a megabyte reads in kilobytes or bytes.
TEST_F(CliTest, SmallMemoryLimitsReadInKilobytesOrBytes) {
    WriteSolidBmp(S("a.bmp"), 30, 30);
    for (const auto& [limit, text] :
         {std::pair<std::string, std::string>{"1", "1 B"}, {"2K", "2 KB"}, {"1536", "1.5 KB"}}) {
        const Outcome outcome = Run({"--max-memory=" + limit, "-t", "png", S(), R()});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(", above the " + text + " limit\n"), std::string::npos)
            << outcome.err;
    }
}

// A sub-folder the scan cannot list is skipped with a warning that names
// it, and counted in the closing lines.
TEST_F(CliTest, FoldersTheScanCannotListAreNamedAndCounted) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    auto deepFolder = std::make_unique<testing_support::TooDeepFolder>(S());
    ASSERT_TRUE(deepFolder->made());
    const std::string deep = deepFolder->path();
    std::vector<std::string> unread = {deep};
    if (geteuid() != 0) {
        fs::create_directories(S("closed"));
        fs::permissions(S("closed"), fs::perms::none);
        unread.insert(unread.begin(), S("closed"));
    }
    const Outcome outcome = Run({S(), R()});
    deepFolder.reset();
    if (unread.size() > 1) {
        fs::permissions(S("closed"), fs::perms::owner_all);
    }
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::string warnings;
    for (const std::string& path : unread) {
        warnings += "imgconv: " + path + ": warning: folder not read: " +
                    std::strerror(path == deep ? ENAMETOOLONG : EACCES) + "\n";
    }
    EXPECT_EQ(outcome.err, warnings);
    EXPECT_EQ(outcome.out.substr(outcome.out.find("Procedure completed.\n")),
              "Procedure completed.\nFolders not read: " + std::to_string(unread.size()) + "\n");
}

// A link to a folder out of the source folder is left and counted unless
// --follow-links asks for it; the closing line says what was done.
TEST_F(CliTest, LinksOutOfTheSourceFolderOnlyWithFollowLinks) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(Path("out", "o.bmp"), 3, 3);
    fs::create_directory_symlink(Path("out", ""), S("link"));
    fs::create_directory_symlink(S(), S("loop"));
    const std::string tail = "Procedure completed.\nLinks to folders followed: ";

    const Outcome left = Run({S(), R()});
    EXPECT_EQ(left.status, 0) << left.err;
    EXPECT_EQ(ListFiles(R()), (std::vector<std::string>{"a.bmp"}));
    EXPECT_EQ(left.out.substr(left.out.find("Procedure completed.\n")),
              tail +
                  "0; not followed: 1 within the source folder (walked where they lie), 1 out "
                  "of it (--follow-links follows them)\n");

    const Outcome followed = Run({"--follow-links", S(), R()});
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_EQ(ListFiles(R()), (std::vector<std::string>{"a.bmp", "link/o.bmp"}));
    EXPECT_EQ(followed.out.substr(followed.out.find("Procedure completed.\n")),
              tail + "1; not followed: 1 within the source folder (walked where they lie)\n");
}

// A list on stdin: relative paths from the source folder, whose sub-folders
// the results mirror; empty lines and other extensions are passed over.
TEST_F(CliTest, FileListOnStdin) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("sub/b.bmp"), 3, 3);
    WriteSolidBmp(S("sub/unlisted.bmp"), 3, 3);
    const std::string list = "sub/b.bmp\n\n" + S("a.bmp") + "\nnotes.txt\n";
    WriteBytes(io.File("list.txt"), std::vector<uint8_t>(list.begin(), list.end()));
    const Outcome outcome =
        Process({"--files-from=-", "-v", S(), R()}, "", io, "", {}, io.File("list.txt")).Wait();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ListFiles(R()), (std::vector<std::string>{"a.bmp", "sub/b.bmp"}));
    EXPECT_NE(outcome.out.find("Total: 2\n"), std::string::npos) << outcome.out;
    // -v names the files passed over.
    EXPECT_NE(
        outcome.out.find("Files passed over for their extension: 1\n  " + S("notes.txt") + "\n"),
        std::string::npos)
        << outcome.out;

    // Without a source folder every result goes into the result folder.
    const std::string absolute = S("sub/b.bmp") + "\n";
    WriteBytes(io.File("list.txt"), std::vector<uint8_t>(absolute.begin(), absolute.end()));
    EXPECT_EQ(Run({"--files-from=" + io.File("list.txt"), R("flat")}).status, 0);
    EXPECT_EQ(ListFiles(R("flat")), std::vector<std::string>{"b.bmp"});
    EXPECT_EQ(Run({"--files-from=" + io.File("none.txt"), R("flat")}).status, 2);
}

TEST_F(CliTest, NoClobberLeavesExistingResultsAndCountsThem) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("b.bmp"), 3, 3);
    Write(R("a.bmp"), {'o', 'l', 'd'});
    const Outcome outcome = Run({"--no-clobber", "-v", S(), R()});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(ReadBytes(R("a.bmp")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(ReadBytes(R("b.bmp")), ReadBytes(S("b.bmp")));
    EXPECT_EQ(outcome.out, S("a.bmp") + " -> " + R("a.bmp") + ": exists, skipped\n" + S("b.bmp") +
                               " -> " + R("b.bmp") +
                               "\n"
                               "Total: 2\nTransfered: 2\nTransfered successfully: 1\n"
                               "Transfered with error: 0\nSkipped: 1\nError images:\n"
                               "Procedure completed.\n"
                               "Files passed over for their extension: 0\n");
}

// A rerun's report over what the first one (`first`, with -v) wrote: each
// result line as skipped but `rewritten`'s, and the counters to match.
std::string RerunReport(const std::string& first, const std::string& rewritten, int skipped) {
    std::istringstream lines(first);
    std::string report;
    for (std::string line; std::getline(lines, line);) {
        const size_t arrow = line.find(" -> ");
        if (arrow != std::string::npos &&
            line.compare(arrow + 4, std::string::npos, rewritten) != 0) {
            line += ": exists, skipped";
        } else if (line.rfind("Transfered successfully: ", 0) == 0) {
            line =
                "Transfered successfully: " + std::to_string(std::stoi(line.substr(25)) - skipped);
        } else if (line.rfind("Skipped: ", 0) == 0) {
            line = "Skipped: " + std::to_string(skipped);
        }
        report += line + "\n";
    }
    return report;
}

std::map<std::string, std::vector<uint8_t>> ReadTree(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const std::string& name : ListFiles(folder)) {
        files[name] = ReadBytes(folder + "/" + name);
    }
    return files;
}

// Resuming a finished run: a result that stands is kept before its source is
// read, so sources spoilt since (their dates kept) still count as skipped and
// say nothing, whether the name is the source's own or takes its date.
TEST_F(CliTest, NoClobberRerunReadsNoSourceOfAStandingResult) {
    CRasterImage photo;
    FillPattern(photo, 64, 64, 24);
    ASSERT_TRUE(photo.Save(io.File("whole.jpg").c_str(), FORMAT_JPG));
    std::vector<uint8_t> cut = ReadBytes(io.File("whole.jpg"));
    cut.resize(cut.size() * 2 / 3);  // decodes with a warning
    int round = 0;
    for (const char* jobs : {"-j1", "-j2"}) {
        for (const char* naming : {"", "--name={name}", "--name={date}-{name}.{ext}"}) {
            const std::string out = R(std::to_string(round++));
            fs::remove_all(S());
            WriteSolidBmp(S("a.bmp"), 3, 3);
            WriteSolidBmp(S("sub/b.bmp"), 4, 2, 10, 20, 30);
            Write(S("cut.jpg"), cut);
            std::vector<std::string> args = {"--no-clobber", "-v", jobs, "-t", "png"};
            if (*naming != '\0') {
                args.push_back(naming);
            }
            args.insert(args.end(), {S(), out});
            const Outcome first = Run(args);
            ASSERT_EQ(first.status, 0) << first.err;
            ASSERT_NE(first.err.find(S("cut.jpg") + ": warning: "), std::string::npos);
            const auto results = ReadTree(out);
            ASSERT_EQ(results.size(), 3u);
            for (const char* source : {"a.bmp", "sub/b.bmp", "cut.jpg"}) {
                const fs::file_time_type modified = fs::last_write_time(S(source));
                Write(S(source), {'B', 'M', 'x'});
                fs::last_write_time(S(source), modified);
            }
            const Outcome again = Run(args);
            EXPECT_EQ(again.status, 0) << jobs << " " << naming;
            EXPECT_EQ(again.err, "") << jobs << " " << naming;
            EXPECT_EQ(again.out, RerunReport(first.out, "", 3)) << jobs << " " << naming;
            EXPECT_EQ(ReadTree(out), results) << jobs << " " << naming;
        }
    }
}

// A running number goes only to a source that loads, so a rerun still reads
// its sources to number them: a bad file fails again and takes no number,
// every other job keeps the number it had, and a result deleted since is
// written again under its own (the workers' guesses are off by the failure).
TEST_F(CliTest, NoClobberRerunKeepsEveryNumber) {
    int round = 0;
    for (const char* jobs : {"-j1", "-j2"}) {
        for (const char* naming : {"--name={n}-{name}", "--name={folder_n}-{n}-{name}"}) {
            const std::string out = R(std::to_string(round++));
            fs::remove_all(S());
            WriteSolidBmp(S("a.bmp"), 3, 3);
            Write(S("b.bmp"), {'B', 'M', 'x'});
            WriteSolidBmp(S("c.bmp"), 4, 3);
            WriteSolidBmp(S("d.bmp"), 5, 3);
            WriteSolidBmp(S("sub/e.bmp"), 6, 3);
            const std::vector<std::string> args = {"--no-clobber", "-v",  jobs, naming,
                                                   "-t",           "png", S(),  out};
            const Outcome first = Run(args);
            ASSERT_EQ(first.status, 1);
            const auto results = ReadTree(out);
            ASSERT_EQ(results.size(), 4u);
            const std::string deleted = std::next(results.begin(), 2)->first;  // d's
            fs::remove(out + "/" + deleted);
            const Outcome again = Run(args);
            EXPECT_EQ(again.status, 1);
            EXPECT_EQ(again.err, first.err) << jobs << " " << naming;
            EXPECT_EQ(again.out, RerunReport(first.out, out + "/" + deleted, 3))
                << jobs << " " << naming;
            EXPECT_EQ(ReadTree(out), results) << jobs << " " << naming;
        }
    }
}

// A result kept by --no-clobber must be its source's own, which a number or a
// date another source may have had does not tell: a resume after a new
// source took the number of an old result is refused before any job.
TEST_F(CliTest, NoClobberRefusesNamesThatDoNotTellTheirSource) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("c.bmp"), 4, 4);
    ASSERT_EQ(Run({"-n", "-t", "png", S(), R()}).status, 0);
    WriteSolidBmp(S("b.bmp"), 5, 5);  // 2, which is c's result
    const auto results = ReadTree(R());
    for (const char* naming :
         {"-n", "--name={n}", "--name={folder_n}.{ext}", "--name={date}", "--name=photo"}) {
        const Outcome refused = Run({"--no-clobber", naming, "-t", "png", S(), R()});
        EXPECT_EQ(refused.status, 2) << naming;
        EXPECT_EQ(refused.out, "") << naming;
        const std::string named =
            naming == std::string("-n") ? "--number" : "--name='" + std::string(naming + 7) + "'";
        EXPECT_EQ(refused.err.rfind("imgconv: --no-clobber cannot tell which source a result "
                                    "named by " +
                                        named + " came from: ",
                                    0),
                  0u)
            << refused.err;
        EXPECT_NE(refused.err.find("{name} in the pattern"), std::string::npos) << refused.err;
        EXPECT_EQ(ReadTree(R()), results) << naming;
    }
    int round = 0;
    for (const char* naming : {"--name={name}", "--name={date}-{name}", "--name={n}-{name}"}) {
        const std::string out = R(std::to_string(round++));
        const Outcome kept = Run({"--no-clobber", naming, S(), out});
        EXPECT_EQ(kept.status, 0) << naming << kept.err;
        EXPECT_EQ(ListFiles(out).size(), 3u) << naming;
    }
}

// A resume fails each job that a run without --no-clobber fails for its
// result's name, with the same reason: a name taken by an earlier source of
// the run (two files of one name, or of one name and day), a folder standing
// at the name, the source itself. Only a result the job could have written
// counts as its own.
TEST_F(CliTest, NoClobberKeepsOnlyAResultTheJobCouldHaveWritten) {
    WriteSolidBmp(S("x/a.bmp"), 3, 3);
    WriteSolidBmp(S("y/a.bmp"), 4, 4);
    WriteSolidBmp(S("z/b.bmp"), 5, 5);
    int round = 0;
    for (const char* jobs : {"-j1", "-j2"}) {
        for (const char* naming : {"--name={name}", "--name={date}-{name}"}) {
            const std::string out = R(std::to_string(round++));
            const std::vector<std::string> args = {jobs,         naming,       "-t",         "png",
                                                   S("x/a.bmp"), S("y/a.bmp"), S("z/b.bmp"), out};
            const Outcome first = Run(args);
            ASSERT_EQ(first.status, 1) << first.err;
            ASSERT_NE(first.err.find(S("y/a.bmp") + ": result name"), std::string::npos)
                << first.err;
            std::vector<std::string> names = ListFiles(out);
            ASSERT_EQ(names.size(), 2u);
            const std::string bResult =
                out + "/" + names[names[0].find("b.png") != std::string::npos ? 0 : 1];
            fs::remove(bResult);
            fs::create_directory(bResult);
            std::vector<std::string> resume = args;
            resume.insert(resume.begin(), "--no-clobber");
            const Outcome again = Run(resume);
            EXPECT_EQ(again.status, 1) << jobs << " " << naming;
            EXPECT_NE(again.out.find("Transfered with error: 2\nSkipped: 1\n"), std::string::npos)
                << again.out;
            const Outcome plain = Run(args);
            EXPECT_EQ(again.err, plain.err) << jobs << " " << naming;
            EXPECT_NE(plain.err.find(S("z/b.bmp") + ": result name '" + bResult +
                                     "' exists and is not a regular file"),
                      std::string::npos)
                << plain.err;
        }
    }
    const Outcome ontoItself = Run({"--no-clobber", S("x"), S("x")});
    EXPECT_EQ(ontoItself.status, 1);
    EXPECT_EQ(ontoItself.err, "imgconv: " + S("x/a.bmp") + ": would overwrite a source file\n");
}

// The quality shows in the quantisation table: at 100 every entry is 1.
TEST_F(CliTest, QualitySetsTheJpegQuantisation) {
    WriteSolidBmp(S("a.bmp"), 16, 16);
    ASSERT_EQ(Run({"-t", "jpeg", "--quality=100", S(), R("100")}).status, 0);
    ASSERT_EQ(Run({"-t", "jpeg", S(), R("75")}).status, 0);
    const auto firstTable = [](const std::vector<uint8_t>& jpeg) {
        for (size_t i = 0; i + 69 < jpeg.size(); ++i) {
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDB) {
                return std::vector<uint8_t>(jpeg.begin() + long(i) + 5,
                                            jpeg.begin() + long(i) + 69);
            }
        }
        return std::vector<uint8_t>{};
    };
    EXPECT_EQ(firstTable(ReadBytes(R("100/a.jpg"))), std::vector<uint8_t>(64, 1));
    const std::vector<uint8_t> standard = firstTable(ReadBytes(R("75/a.jpg")));
    ASSERT_EQ(standard.size(), 64u);
    EXPECT_EQ(standard[0], 8);  // the standard luminance table's 16, scaled for 75
}

// Every result file below a folder with its bytes, the shard reports aside.
std::map<std::string, std::vector<uint8_t>> ResultTree(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> tree;
    for (const std::string& name : ListFiles(folder)) {
        if (name.rfind(".imgconv/", 0) != 0) {
            tree[name] = ReadBytes(folder + "/" + name);
        }
    }
    return tree;
}

// Three copies on one tree write together what one copy writes alone, and
// their merged reports print its summary.
TEST_F(CliTest, ShardsTogetherGiveOneRunsResults) {
    for (int i = 0; i < 7; ++i) {
        WriteSolidBmp(S((i % 2 ? "sub/deep/" : "") + std::string("p") + std::to_string(i) + ".bmp"),
                      3 + i, 3);
    }
    Write(S("broken.bmp"), {'B', 'M'});
    WriteSolidBmp(S("pic.bmp"), 4, 4);
    CRasterImage png;
    FillPattern(png, 5, 5, 24);
    ASSERT_TRUE(png.Save(S("pic.png").c_str(), FORMAT_PNG));
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-t", "jpeg"}, {"-t", "png", "-n"}}) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-q", "--shard=1/1", S(), R("one")});
        const Outcome one = Run(args);
        // Started together: they run at the same time on the same folders.
        TempDir outputs[3];
        std::vector<std::unique_ptr<Process>> copies;
        for (int k = 1; k <= 3; ++k) {
            std::vector<std::string> shard = options;
            shard.insert(shard.end(),
                         {"-q", "--shard=" + std::to_string(k) + "/3", S(), R("three")});
            copies.push_back(std::make_unique<Process>(shard, "", outputs[k - 1]));
        }
        for (const auto& copy : copies) {
            copy->Wait();
        }
        EXPECT_EQ(ResultTree(R("one")), ResultTree(R("three")));
        const Outcome merged = Run({"--merge-reports", R("three")});
        EXPECT_EQ(merged.out, one.out);
        EXPECT_EQ(merged.status, one.status);
        EXPECT_EQ(one.status, 1);  // broken.bmp, and pic.png's name taken by pic.bmp

        fs::remove(R("three/.imgconv/shard-2-of-3.tsv"));
        const Outcome missing = Run({"--merge-reports", R("three")});
        EXPECT_EQ(missing.status, 2);
        EXPECT_NE(missing.err.find("imgconv: shard 2 of 3: no report\n"), std::string::npos)
            << missing.err;
        fs::remove_all(R("one"));
        fs::remove_all(R("three"));
    }
}

// One worker or four: the same files, bytes, numbers and report.
TEST_F(CliTest, JobsChangeOnlyTheTime) {
    fs::create_directories(S("sub"));
    for (int i = 0; i < 9; ++i) {
        CRasterImage image;
        FillPattern(image, 20 + i, 10 + i, i % 3 == 0 ? 8 : 24);
        ASSERT_TRUE(image.Save(S((i % 2 ? "sub/" : "") + std::string("p") + std::to_string(i) +
                                 (i % 4 == 1 ? ".png" : ".bmp"))
                                   .c_str(),
                               i % 4 == 1 ? FORMAT_PNG : FORMAT_BMP));
    }
    Write(S("broken.bmp"), {'B', 'M'});
    WriteSolidBmp(S("sub/p1.bmp"), 5, 5);  // sub/p1.png names the same result
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-t", "gif", "-n"},
                                                    {"-t", "jpg"},
                                                    {"-s", "8x8", "-f", "-t", "png"}}) {
        std::vector<std::string> one = options;
        one.insert(one.end(), {"-j1", S(), R("one")});
        std::vector<std::string> four = options;
        four.insert(four.end(), {"-j4", S(), R("four")});
        const Outcome first = Run(one);
        Outcome second = Run(four);
        for (size_t at; (at = second.out.find(R("four"))) != std::string::npos;) {
            second.out.replace(at, R("four").size(), R("one"));
        }
        EXPECT_EQ(first.out, second.out) << options[1];
        EXPECT_EQ(first.status, second.status) << options[1];
        EXPECT_EQ(ResultTree(R("one")), ResultTree(R("four"))) << options[1];
        fs::remove_all(R("one"));
        fs::remove_all(R("four"));
    }
}

// --sharpen sharpens the fitted picture and nothing else, the same for any
// number of workers; a palette image saved at its own size keeps its pixels
// and says so.
TEST_F(CliTest, SharpenActsOnTheFittedPicture) {
    fs::create_directories(S());
    CRasterImage photo;
    FillPattern(photo, 60, 40, 24);
    ASSERT_TRUE(photo.Save(S("photo.png").c_str(), FORMAT_PNG));
    CRasterImage palette;
    FillPattern(palette, 30, 20, 8);
    ASSERT_TRUE(palette.Save(S("palette.bmp").c_str(), FORMAT_BMP));
    const std::vector<std::string> fit = {"-s", "30x30", "--filter=smooth", "-t", "png"};
    const auto run = [&](std::vector<std::string> options, const std::string& result) {
        options.insert(options.end(), {S(), R(result)});
        const Outcome outcome = Run(options);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return outcome;
    };
    run(fit, "plain");
    std::vector<std::string> sharpened = fit;
    sharpened.insert(sharpened.end(), {"--sharpen", "-j1"});
    run(sharpened, "one");
    sharpened.back() = "-j2";
    run(sharpened, "two");
    EXPECT_EQ(ResultTree(R("one")), ResultTree(R("two")));
    CRasterImage plain;
    CRasterImage sharp;
    ASSERT_TRUE(plain.Load(R("plain/photo.png").c_str(), FORMAT_PNG));
    ASSERT_TRUE(sharp.Load(R("one/photo.png").c_str(), FORMAT_PNG));
    EXPECT_NE(RgbTopDown(plain), RgbTopDown(sharp));
    ASSERT_TRUE(SharpenImage(plain, 60));  // the amount a bare --sharpen gives
    EXPECT_EQ(RgbTopDown(plain), RgbTopDown(sharp));

    run({"-t", "png"}, "kept");
    const Outcome unfitted = run({"-t", "png", "--sharpen=200"}, "unfitted");
    EXPECT_EQ(ReadBytes(R("unfitted/palette.png")), ReadBytes(R("kept/palette.png")));
    EXPECT_NE(unfitted.err.find("imgconv: " + S("palette.bmp") +
                                ": warning: not sharpened: a palette image keeps its colours\n"),
              std::string::npos)
        << unfitted.err;
    ASSERT_TRUE(plain.Load(R("kept/photo.png").c_str(), FORMAT_PNG));
    ASSERT_TRUE(sharp.Load(R("unfitted/photo.png").c_str(), FORMAT_PNG));
    EXPECT_NE(RgbTopDown(plain), RgbTopDown(sharp));
    ASSERT_TRUE(SharpenImage(plain, 200));
    EXPECT_EQ(RgbTopDown(plain), RgbTopDown(sharp));
}

TEST_F(CliTest, ShardAutoReadsTheSchedulersIndex) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("b.bmp"), 3, 3);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"JOB_COMPLETION_INDEX=1"}, S("b.bmp")},
        {{"SLURM_ARRAY_TASK_ID=7", "SLURM_ARRAY_TASK_MIN=7"}, S("a.bmp")},
    };
    for (const auto& [environment, taken] : cases) {
        const Outcome outcome =
            Process({"--dry-run", "--shard=auto/2", S(), R()}, "", io, "", environment).Wait();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out.rfind(taken + " -> ", 0), 0u) << outcome.out;
        EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1);
    }
    if (std::getenv("JOB_COMPLETION_INDEX") == nullptr &&
        std::getenv("SLURM_ARRAY_TASK_ID") == nullptr) {
        EXPECT_EQ(Run({"--shard=auto/2", S(), R()}).status, 2);
    }
}

TEST_F(CliTest, HelpAndVersion) {
    Outcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: imgconv [OPTION]... SOURCE_FOLDER RESULT_FOLDER\n", 0), 0u);
    EXPECT_EQ(Run({"-h"}).out, help.out);
    // The GNU form, which help2man reads: name and the project's version,
    // then the copyright, licence and no-warranty lines.
    Outcome version = Run({"-V"});
    EXPECT_EQ(version.status, 0);
    std::vector<std::string> lines;
    std::istringstream text(version.out);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 5u) << version.out;
    EXPECT_EQ(lines[0], "imgconv (Image converter) " IMGCONV_PROJECT_VERSION);
    EXPECT_EQ(lines[1].rfind("Copyright (C) 2", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2],
              "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.");
    EXPECT_EQ(lines[3], "This is free software: you are free to change and redistribute it.");
    EXPECT_EQ(lines[4], "There is NO WARRANTY, to the extent permitted by law.");
    EXPECT_EQ(Run({"--version"}).out, version.out);
}

struct UsageCase {
    std::vector<std::string> args;  // "@S" and "@R" stand for the folders
    const char* names;              // text the message must contain
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    for (const std::string& arg : c.args) {
        *os << "[" << arg << "]";
    }
}

class UsageErrorTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrorTest, OneLineExitTwoNothingWritten) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
        args.push_back(arg == "@S"   ? S()
                       : arg == "@R" ? R()
                       : arg == "@M" ? S("missing")
                       : arg == "@F" ? S("a.bmp") + "/out"
                                     : arg);
    }
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("imgconv: ", 0), 0u) << outcome.err;
    const std::string hint = "\nTry 'imgconv --help' for more information.\n";
    ASSERT_GT(outcome.err.size(), hint.size());
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - hint.size()), hint) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 2) << outcome.err;
    EXPECT_NE(outcome.err.find(GetParam().names), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(R()));
}

INSTANTIATE_TEST_SUITE_P(
    Usage, UsageErrorTest,
    ::testing::Values(
        UsageCase{{}, "source folder"}, UsageCase{{"@S"}, "result folder"},
        UsageCase{{"", "@R"}, "source folder"}, UsageCase{{"@S", ""}, "result folder"},
        UsageCase{{"@M", "@R"}, "missing"}, UsageCase{{"@S", "@R", "x"}, "'x'"},
        UsageCase{{"@S", "@F"}, "cannot write result folder '"},
        UsageCase{{"@S", "@F"}, "': Not a directory"}, UsageCase{{"--size=0x5", "@S", "@R"}, "0x5"},
        UsageCase{{"--size=x", "@S", "@R"}, "'x'"}, UsageCase{{"--size=-5x5", "@S", "@R"}, "-5x5"},
        UsageCase{{"--size=5x5x", "@S", "@R"}, "5x5x"},
        UsageCase{{"--size=99999999999x5", "@S", "@R"}, "99999999999x5"},
        UsageCase{{"--size=100000x100000", "@S", "@R"}, "'100000x100000' is above the pixel limit"},
        UsageCase{{"-s", "20x20", "--max-pixels=399", "@S", "@R"}, "(399 pixels"},
        UsageCase{{"--shrink-only", "-f", "-s", "20000x20000", "@S", "@R"}, "20000x20000"},
        UsageCase{{"--size", "@S", "@R"}, "invalid size"},  // the folder is the size
        UsageCase{{"@S", "@R", "--size"}, "--size"}, UsageCase{{"--fill", "@S", "@R"}, "--size"},
        UsageCase{{"-s5x5", "--fill=#12345", "@S", "@R"}, "#12345"},
        UsageCase{{"-s5x5", "--fill=gg0000", "@S", "@R"}, "gg0000"},
        UsageCase{{"--type=heic", "@S", "@R"}, "heic"},
        UsageCase{{"--max-pixels=-1", "@S", "@R"}, "-1"},
        UsageCase{{"--max-pixels=1e6", "@S", "@R"}, "1e6"}, UsageCase{{"-j0", "@S", "@R"}, "'0'"},
        UsageCase{{"--bogus", "@S", "@R"}, "--bogus"}, UsageCase{{"-z", "@S", "@R"}, "-z"},
        UsageCase{{"--run-id=a", "@S", "@R"}, "--run-id needs --shard"},
        UsageCase{{"--shard=1/2", "--run-id=a b", "@S", "@R"}, "'a b'"},
        UsageCase{{"--shard=1/2", "--run-id=", "@S", "@R"}, "invalid run id"},
        UsageCase{{"--sharpen=0", "@S", "@R"}, "invalid sharpening amount '0'"},
        UsageCase{{"--sharpen=501", "@S", "@R"}, "'501': expected a whole number of percent"},
        UsageCase{{"--sharpen=6.5", "@S", "@R"}, "'6.5'"},
        UsageCase{{"--sharpen=", "@S", "@R"}, "invalid sharpening amount ''"}));

// A pseudo-terminal for imgconv's stderr; everything it shows is read until
// the last writer has gone (EOF or EIO).
class Terminal {
public:
    Terminal() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(m_master, 0);
        EXPECT_EQ(grantpt(m_master), 0);
        EXPECT_EQ(unlockpt(m_master), 0);
    }
    ~Terminal() { close(m_master); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    std::string SlavePath() const { return ptsname(m_master); }
    // Reads until the writer has gone.
    std::string ReadAll() {
        char buffer[4096];
        for (;;) {
            pollfd readable{m_master, POLLIN, 0};
            if (poll(&readable, 1, 60000) != 1) {
                ADD_FAILURE() << "nothing more shown";
                break;
            }
            const ssize_t got = read(m_master, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;  // EIO: no writer is left
            }
            m_shown.append(buffer, size_t(got));
        }
        return m_shown;
    }

private:
    int m_master = -1;
    std::string m_shown;
};

TEST_F(CliTest, ProgressLineOnATerminalUnlessQuiet) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("b.bmp"), 3, 3);
    Write(S("c.bmp"), {'x'});
    for (bool quiet : {false, true}) {
        Terminal terminal;
        std::vector<std::string> args = {S(), R()};
        if (quiet) {
            args.insert(args.begin(), "-q");
        }
        Process process(args, "", io, terminal.SlavePath());
        const Outcome outcome = process.Wait();
        EXPECT_EQ(outcome.status, 1);
        const std::string shown = terminal.ReadAll();
        const std::string failure = "imgconv: " + S("c.bmp") + ": ";
        if (quiet) {
            EXPECT_EQ(shown.rfind(failure, 0), 0u) << shown;  // the failure line only
            EXPECT_EQ(shown.find("done"), std::string::npos) << shown;
        } else {
            EXPECT_NE(shown.find("\r3/3 done, 2 succeeded, 1 failed, 100%, "), std::string::npos)
                << shown;
            // Each update names the file just done, with its rate and the time left.
            for (const char* step : {"\r1/3 done, 1 succeeded, 0 failed, 33%, ",
                                     "\r2/3 done, 2 succeeded, 0 failed, 66%, "}) {
                const size_t at = shown.find(step);
                ASSERT_NE(at, std::string::npos) << step << shown;
                const std::string line = shown.substr(at + 1, shown.find('\r', at + 1) - at - 1);
                EXPECT_NE(line.find(" images/s, "), std::string::npos) << line;
                EXPECT_NE(line.find(" left: "), std::string::npos) << line;
                EXPECT_LE(line.size(), 80u + 3) << line;  // the line and its \033[K
            }
            EXPECT_NE(shown.find(" left: a.bmp\033[K"), std::string::npos) << shown;
            EXPECT_NE(shown.find(" left: b.bmp\033[K"), std::string::npos) << shown;
            EXPECT_NE(shown.find("\r\033[K" + failure), std::string::npos) << shown;
            ASSERT_GE(shown.size(), 4u);
            EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K");  // cleared at the end
        }
    }
}

// The first job held at its source's opening; SIGIO tells when.
class OpenGate : public COpenGate {
public:
    explicit OpenGate(const std::string& path) : COpenGate(path, true) { EXPECT_TRUE(IsHeld()); }
};

struct StopCase {
    int signal;
    int status;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << sigabbrev_np(c.signal);
}

class StopSignalTest : public CliTest, public ::testing::WithParamInterface<StopCase> {};

// The signal is pending before the held open returns, so with one worker the
// first job finishes and no other starts.
TEST_P(StopSignalTest, FirstSignalLetsTheCurrentJobFinishAndStartsNoOther) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("b.bmp"), 3, 3);
    OpenGate gate(S("a.bmp"));
    Process process({"-j1", S(), R()}, "", io);
    ASSERT_TRUE(gate.WaitForOpen());
    process.Signal(GetParam().signal);
    gate.Release();
    const Outcome outcome = process.Wait();
    EXPECT_EQ(outcome.status, GetParam().status);
    EXPECT_EQ(outcome.out,
              "Total: 2\nTransfered: 1\nTransfered successfully: 1\nTransfered with error: 0\n"
              "Error images:\nProcedure stopped.\n");
    EXPECT_EQ(ListFiles(R()), std::vector<std::string>{"a.bmp"});
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         ::testing::Values(StopCase{SIGINT, 130}, StopCase{SIGTERM, 143},
                                           StopCase{SIGHUP, 129}));

// With more workers a job in flight may finish or be dropped; the report
// counts exactly the results written, and the second job never commits first.
TEST_F(CliTest, StopWithTwoWorkersReportsOnlyCommittedJobs) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("b.bmp"), 3, 3);
    OpenGate gate(S("a.bmp"));
    Process process({"-j2", S(), R()}, "", io);
    ASSERT_TRUE(gate.WaitForOpen());
    process.Signal(SIGINT);
    gate.Release();
    const Outcome outcome = process.Wait();
    EXPECT_EQ(outcome.status, 130);
    const std::vector<std::string> written =
        fs::exists(R()) ? ListFiles(R()) : std::vector<std::string>{};
    const std::string transferred = written.empty() ? "0" : "1";
    EXPECT_EQ(outcome.out, "Total: 2\nTransfered: " + transferred +
                               "\nTransfered successfully: " + transferred +
                               "\nTransfered with error: 0\nError images:\nProcedure stopped.\n");
    EXPECT_TRUE(written.empty() || written == std::vector<std::string>{"a.bmp"});
}

TEST_F(CliTest, SecondSignalEndsAtOnce) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    OpenGate gate(S("a.bmp"));
    Process process({S(), R()}, "", io);
    ASSERT_TRUE(gate.WaitForOpen());
    // Two different signals are never merged into one; whichever is handled
    // first gives the status.
    process.Signal(SIGTERM);
    process.Signal(SIGINT);
    const Outcome outcome = process.Wait();  // while the job still waits in its open
    EXPECT_TRUE(outcome.status == 143 || outcome.status == 130) << outcome.status << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(!fs::exists(R()) || ListFiles(R()).empty());
}

TEST(PendingTemporaryTest, RemovedWhenTheProcessMustEndAtOnce) {
    TempDir dir;
    UseUnnamedTemporaryFiles(false);  // an unnamed one leaves nothing to remove
    CTemporaryFile temporary;
    std::string reason;
    ASSERT_TRUE(temporary.Create(dir.File("r.png"), &reason)) << reason;
    ASSERT_TRUE(fs::exists(temporary.GetPath()));
    RemovePendingTemporaryFiles();
    EXPECT_FALSE(fs::exists(temporary.GetPath()));
    EXPECT_TRUE(fs::is_empty(dir.path()));
    UseUnnamedTemporaryFiles(true);
}

// SIGKILL while a large PNG is being written leaves no broken file under its
// name (none, or the whole result when the rename came first); the next run
// removes the orphaned temporary file and writes the result whole.
TEST_F(CliTest, KilledWhileWritingLeavesNoBrokenResult) {
    WriteSolidBmp(S("big.bmp"), 3000, 2000);
    fs::create_directories(R());
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, R().c_str(), IN_CREATE), 0);
    // Named from the start, so that a temporary file is left to clean.
    Process process({"--type=png", S(), R()}, "", io, "", {"IMGCONV_NAMED_TEMPORARY_FILES=1"});
    pollfd created{watch, POLLIN, 0};
    ASSERT_EQ(poll(&created, 1, 60000), 1);  // the temporary file exists: the write has begun
    process.Signal(SIGKILL);
    const int status = process.Wait().status;
    EXPECT_TRUE(status == 1000 + SIGKILL || status == 0) << status;  // 0: it won the race
    close(watch);
    const std::vector<uint8_t> left =
        fs::exists(R("big.png")) ? ReadBytes(R("big.png")) : std::vector<uint8_t>{};

    // A temporary file is taken for stale only once it is older than a minute.
    for (const auto& entry : fs::directory_iterator(R())) {
        fs::last_write_time(entry.path(),
                            fs::file_time_type::clock::now() - std::chrono::minutes(2));
    }
    const Outcome again = Run({"--type=png", S(), R()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ListFiles(R()), std::vector<std::string>{"big.png"});
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(R())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);  // the hidden temporary file is gone too
    CRasterImage image;
    ASSERT_TRUE(image.Load(R("big.png").c_str(), FORMAT_PNG));
    EXPECT_EQ(image.m_header.biWidth, 3000);
    if (!left.empty()) {
        EXPECT_EQ(left, ReadBytes(R("big.png")));  // what the killed run left was whole
    }
}

}  // namespace

namespace {

// A 200x100 picture in a codec's format: 24-bit blue-green-red (40, 90, 200),
// or 8-bit with that colour as palette entry 0 for formats that need a palette.
void WriteSolid(const std::string& path, ImageFormat format, uint16_t bitCount) {
    CRasterImage image;
    ASSERT_NE(image.Create(200, 100, bitCount), nullptr);
    if (bitCount == 24) {
        for (uint32_t i = 0; i + 2 < image.m_header.biSizeImage; i += 3) {
            image.m_info.pBits[i] = 200;
            image.m_info.pBits[i + 1] = 90;
            image.m_info.pBits[i + 2] = 40;
        }
    } else {
        image.GetPalette()[0] = RGBQUAD{200, 90, 40, 0};
    }
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(image.Save(path.c_str(), format)) << path;
}

}  // namespace

TEST_F(CliTest, EveryCodecConvertsThroughTheCommandLine) {
    const struct {
        const char* name;
        ImageFormat format;
        uint16_t bitCount;
    } sources[] = {{"a.jpg", FORMAT_JPG, 24},     {"b.jpeg", FORMAT_JPG, 24},
                   {"sub/c.png", FORMAT_PNG, 24}, {"sub/d.gif", FORMAT_GIF, 8},
                   {"e.tif", FORMAT_TIF, 24},     {"sub/deep/f.tiff", FORMAT_TIF, 8},
                   {"g.bmp", FORMAT_BMP, 24}};
    for (const auto& source : sources) {
        WriteSolid(S(source.name), source.format, source.bitCount);
    }

    const Outcome fitted = Run({"--size=100x80", "--fill=#FF0000", "--type=png", S(), R("png")});
    EXPECT_EQ(fitted.status, 0) << fitted.out << fitted.err;
    EXPECT_EQ(ListFiles(R("png")),
              (std::vector<std::string>{"a.png", "b.png", "e.png", "g.png", "sub/c.png",
                                        "sub/d.png", "sub/deep/f.png"}));
    for (const std::string& name : ListFiles(R("png"))) {
        CRasterImage image;
        ASSERT_TRUE(image.Load(R("png/" + name).c_str(), FORMAT_PNG)) << name;
        EXPECT_EQ(image.m_header.biWidth, 100) << name;
        EXPECT_EQ(image.m_header.biHeight, 80) << name;
        // 200x100 fits as 100x50, centred: red bands above and below.
        EXPECT_EQ(PixelAt(image, 0, 0), (std::vector<uint8_t>{0, 0, 255})) << name;
        EXPECT_EQ(PixelAt(image, 99, 79), (std::vector<uint8_t>{0, 0, 255})) << name;
        const std::vector<uint8_t> centre = PixelAt(image, 50, 40);
        // JPEG sources are lossy: near the source colour.
        EXPECT_NEAR(centre[0], 200, 4) << name;
        EXPECT_NEAR(centre[1], 90, 4) << name;
        EXPECT_NEAR(centre[2], 40, 4) << name;
    }

    // A copy run keeps every file byte for byte.
    const Outcome copied = Run({S(), R("copy")});
    EXPECT_EQ(copied.status, 0) << copied.out;
    for (const auto& source : sources) {
        EXPECT_EQ(ReadBytes(R(std::string("copy/") + source.name)), ReadBytes(S(source.name)))
            << source.name;
    }

    // To JPEG and GIF without resizing: GIF takes only the palette images.
    EXPECT_EQ(Run({"--type=jpeg", S(), R("jpg")}).status, 0);
    EXPECT_EQ(ListFiles(R("jpg")).size(), std::size(sources));
    const Outcome gif = Run({"--type=gif", "--number", S(), R("gif")});
    EXPECT_EQ(gif.status, 1);
    EXPECT_NE(gif.out.find("Transfered successfully: 2\n"), std::string::npos) << gif.out;
    EXPECT_EQ(ListFiles(R("gif")), (std::vector<std::string>{"sub/1.gif", "sub/deep/2.gif"}));
}

namespace {

// The first line of a copy's report, split at its tabs.
std::vector<std::string> ReportHeader(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    std::string line(bytes.begin(), std::find(bytes.begin(), bytes.end(), '\n'));
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// A merge takes the reports of one run only: an earlier run's report where a
// shard of this one should be makes it exit 2, and the reports of a run of
// another N are named and passed over.
TEST_F(CliTest, MergeTakesOneRunsReportsOnly) {
    for (int i = 0; i < 6; ++i) {
        WriteSolidBmp(S("p" + std::to_string(i) + ".bmp"), 3, 3);
    }
    const auto copy = [this](int k, int n, const std::string& id) {
        return Run({"-q", "--run-id=" + id,
                    "--shard=" + std::to_string(k) + "/" + std::to_string(n), S(), R()})
            .status;
    };
    for (int k = 1; k <= 3; ++k) {
        ASSERT_EQ(copy(k, 3, "A"), 0);
    }
    const Outcome first = Run({"--merge-reports", R()});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");

    // Run B's copy 2 never starts.
    ASSERT_EQ(copy(1, 3, "B"), 0);
    ASSERT_EQ(copy(3, 3, "B"), 0);
    const Outcome partial = Run({"--merge-reports", R()});
    EXPECT_EQ(partial.status, 2);
    EXPECT_EQ(partial.out, "");
    EXPECT_EQ(partial.err,
              "imgconv: run 'B' cannot be merged:\n"
              "imgconv: shard 2 of 3: the report is of another run ('A')\n");
    const Outcome older = Run({"--merge-reports", "--run-id=A", R()});
    EXPECT_EQ(older.status, 2);
    EXPECT_TRUE(Contains(older.err, "shard 1 of 3: the report is of another run ('B')\n"))
        << older.err;

    ASSERT_EQ(copy(2, 3, "B"), 0);
    const Outcome whole = Run({"--merge-reports", R()});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out, first.out);

    // A later run of another N into the same folder.
    ASSERT_EQ(copy(1, 2, "C"), 0);
    ASSERT_EQ(copy(2, 2, "C"), 0);
    const Outcome latest = Run({"--merge-reports", R()});
    EXPECT_EQ(latest.status, 0) << latest.err;
    EXPECT_EQ(latest.out, first.out);
    EXPECT_EQ(std::count(latest.err.begin(), latest.err.end(), '\n'), 3) << latest.err;
    EXPECT_TRUE(Contains(
        latest.err, "imgconv: ignored: '" + R(".imgconv/shard-2-of-3.tsv") + "' is of run 'B'\n"))
        << latest.err;
    const Outcome chosen = Run({"--merge-reports", "--run-id=B", R()});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_TRUE(Contains(chosen.err, "shard-1-of-2.tsv' is of run 'C'")) << chosen.err;
    const Outcome unknown = Run({"--merge-reports", "--run-id=D", R()});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(Contains(unknown.err, "no shard report of run 'D'")) << unknown.err;

    // A report of an earlier version, which did not record the options, or
    // a damaged one is refused with the reason.
    const struct {
        const char* text;
        const char* why;
    } refused[] = {
        {"#imgconv-shard\tC\t0\t2\tcompleted\t0\t3\t-\n",
         "is the report of an earlier version, which does not record the options: run that "
         "shard again"},
        {"#img\n", "is not a shard report of this version"},
    };
    for (const auto& report : refused) {
        const std::string text = report.text;
        WriteBytes(R(".imgconv/shard-1-of-2.tsv"), std::vector<uint8_t>(text.begin(), text.end()));
        const Outcome damaged = Run({"--merge-reports", "--run-id=C", R()});
        EXPECT_EQ(damaged.status, 2);
        EXPECT_TRUE(Contains(damaged.err, "shard 1 of 2: '" + R(".imgconv/shard-1-of-2.tsv") +
                                              "' " + report.why + "\n"))
            << damaged.err;
    }
}

// Without an id from outside, every copy of one run takes the same one: the
// scheduler's job id, else a fingerprint of the options, N and the sources.
TEST_F(CliTest, CopiesOfOneRunShareItsId) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("b.bmp"), 3, 3);
    const auto idOf = [this](int k, const std::vector<std::string>& options,
                             const std::vector<std::string>& environment) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-q", "--shard=" + std::to_string(k) + "/2", S(), R()});
        EXPECT_EQ(Process(args, "", io, "", environment).Wait().status, 0);
        return ReportHeader(R(".imgconv/shard-" + std::to_string(k) + "-of-2.tsv")).at(1);
    };
    const std::string fingerprint = idOf(1, {}, {});
    EXPECT_EQ(fingerprint.rfind("fp-", 0), 0u) << fingerprint;
    EXPECT_EQ(idOf(2, {}, {}), fingerprint);
    EXPECT_NE(idOf(2, {"-t", "png"}, {}), fingerprint);
    EXPECT_EQ(idOf(2, {}, {"SLURM_ARRAY_JOB_ID=77"}), "slurm-77");
    EXPECT_EQ(idOf(2, {}, {"IMGCONV_RUN_ID=k8s-uid", "SLURM_ARRAY_JOB_ID=77"}), "k8s-uid");
    EXPECT_EQ(idOf(2, {"--run-id=given"}, {"IMGCONV_RUN_ID=k8s-uid"}), "given");
    WriteSolidBmp(S("b.bmp"), 4, 3);  // a changed source is another run
    EXPECT_NE(idOf(2, {}, {}), fingerprint);
}

// Copies of one folder asked for different results are two runs: their
// reports are not merged as one, with or without an id given to them all.
TEST_F(CliTest, CopiesAskedForOtherResultsAreNotMerged) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("b.bmp"), 3, 3);
    ASSERT_EQ(Run({"-q", "--lossless", "-t", "webp", "--shard=1/2", S(), R()}).status, 0);
    ASSERT_EQ(Run({"-q", "-t", "webp", "--shard=2/2", S(), R()}).status, 0);
    const std::string lossless = ReportHeader(R(".imgconv/shard-1-of-2.tsv")).at(1);
    const std::string lossy = ReportHeader(R(".imgconv/shard-2-of-2.tsv")).at(1);
    EXPECT_NE(lossless, lossy);
    const Outcome merged = Run({"--merge-reports", R()});
    EXPECT_EQ(merged.status, 2);
    EXPECT_EQ(merged.out, "");
    EXPECT_EQ(merged.err, "imgconv: run '" + lossy +
                              "' cannot be merged:\n"
                              "imgconv: shard 1 of 2: the report is of another run ('" +
                              lossless + "')\n");

    for (int k = 1; k <= 4; ++k) {
        ASSERT_EQ(Run({"-q", "--run-id=X", "-s", k <= 2 ? "160x160" : "100x100",
                       "--shard=" + std::to_string(k) + "/4", S(), R("given")})
                      .status,
                  0);
    }
    const Outcome given = Run({"--merge-reports", R("given")});
    EXPECT_EQ(given.status, 2);
    EXPECT_EQ(given.out, "");
    const std::string differ =
        " of 4: its options differ from shard 1's: --size=100x100 where shard 1 has "
        "--size=160x160\n";
    EXPECT_EQ(given.err, "imgconv: run 'X' cannot be merged:\nimgconv: shard 3" + differ +
                             "imgconv: shard 4" + differ);
}

struct HaltCase {
    int signal;
    int copyStatus;   // the halted copy's exit status
    int mergeStatus;  // the merge's
    const char* says;
};

void PrintTo(const HaltCase& c, std::ostream* os) {
    *os << sigabbrev_np(c.signal);
}

class HaltedShardTest : public CliTest, public ::testing::WithParamInterface<HaltCase> {};

// A copy says "running" from before its first job: killed, it leaves that,
// never its earlier "completed" of the same run; stopped, it says so, and the
// merge exits as a stopped run does.
TEST_P(HaltedShardTest, MergeNeverCallsItComplete) {
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}) {
        WriteSolidBmp(S(name), 3, 3);
    }
    for (int k = 1; k <= 2; ++k) {
        ASSERT_EQ(Run({"-q", "--shard=" + std::to_string(k) + "/2", S(), R()}).status, 0);
    }
    {
        OpenGate gate(S("b.bmp"));  // copy 2's first job
        Process process({"-q", "-j1", "--shard=2/2", S(), R()}, "", io);
        ASSERT_TRUE(gate.WaitForOpen());
        EXPECT_EQ(ReportHeader(R(".imgconv/shard-2-of-2.tsv")).at(4), "running");
        process.Signal(GetParam().signal);
        gate.Release();
        EXPECT_EQ(process.Wait().status, GetParam().copyStatus);
    }
    const Outcome merged = Run({"--merge-reports", R()});
    EXPECT_EQ(merged.status, GetParam().mergeStatus);
    EXPECT_TRUE(Contains(merged.out + merged.err, GetParam().says)) << merged.out << merged.err;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, HaltedShardTest,
    ::testing::Values(HaltCase{SIGKILL, 1000 + SIGKILL, 2,
                               "imgconv: shard 2 of 2: still running, or killed before its final "
                               "report\n"},
                      HaltCase{SIGTERM, 143, 143,
                               "Transfered: 3\nTransfered successfully: 3\nTransfered with "
                               "error: 0\nError images:\nProcedure stopped.\n"}));

// Three copies write into the same folders at the same moment, over and over,
// with unnamed temporary files and with named ones: no copy ever removes
// another's file in flight, so every result is there.
TEST_F(CliTest, ThreeCopiesIntoOneFolderLoseNoResult) {
    constexpr int kFolders = 80;
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int i = 0; i < 3; ++i) {
            WriteSolidBmp(S("f" + std::to_string(folder) + "/p" + std::to_string(i) + ".bmp"), 2,
                          2);
        }
    }
    for (const char* named : {"0", "1"}) {
        for (int repeat = 0; repeat < 5; ++repeat) {
            TempDir outputs[3];
            std::vector<std::unique_ptr<Process>> copies;
            for (int k = 1; k <= 3; ++k) {
                copies.push_back(std::make_unique<Process>(
                    std::vector<std::string>{"-q", "-t", repeat % 2 ? "png" : "bmp",
                                             "--shard=" + std::to_string(k) + "/3", S(), R()},
                    "", outputs[k - 1], "",
                    std::vector<std::string>{std::string("IMGCONV_NAMED_TEMPORARY_FILES=") +
                                             named}));
            }
            for (const auto& copy : copies) {
                const Outcome outcome = copy->Wait();
                EXPECT_EQ(outcome.status, 0) << named << " " << repeat << outcome.err;
            }
            const std::vector<std::string> files = ListFiles(R());
            EXPECT_EQ(std::count_if(
                          files.begin(), files.end(),
                          [](const std::string& name) { return name.rfind(".imgconv/", 0) != 0; }),
                      kFolders * 3)
                << named << " " << repeat;
            EXPECT_EQ(Run({"--merge-reports", R()}).status, 0);
            fs::remove_all(R());
        }
    }
}

// A name with a line break or a backslash is one line of the failure list
// and of stderr, here and after a merge.
TEST_F(CliTest, NamesWithLineBreaksStayOnOneLine) {
    Write(S("bad\nname.bmp"), {'x'});
    Write(S("back\\slash.bmp"), {'x'});
    Write(S("cr\rname.bmp"), {'x'});
    const Outcome outcome = Run({"--shard=1/1", S(), R()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(Contains(outcome.out, "Error images:\n" + S("back\\\\slash.bmp") + "\n" +
                                          S("bad\\nname.bmp") + "\n" + S("cr\\rname.bmp") +
                                          "\nProcedure completed.\n"))
        << outcome.out;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 3) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "imgconv: " + S("bad\\nname.bmp") + ": ")) << outcome.err;
    const Outcome merged = Run({"--merge-reports", R()});
    EXPECT_EQ(merged.out, outcome.out);
}

namespace {

// The writing end of a pipe whose reader has gone.
int ClosedPipe() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    return ends[1];
}

}  // namespace

// A full disk under stdout is said once on stderr and the status is 1, not
// 0; the run goes on, since its results are unharmed.
TEST_F(CliTest, AFullStdoutIsSaidOnceAndFails) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("b.bmp"), 3, 3);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // With -v a line per image, else only the report; --help is one write.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-v", S(), R("verbose")}, {S(), R("plain")}, {"--help"}}) {
        const Outcome outcome = Process(args, "", io, "", {}, "", full).Wait();
        EXPECT_EQ(outcome.status, 1) << args[0];
        EXPECT_EQ(outcome.err, "imgconv: write error on standard output: No space left on device\n")
            << args[0];
    }
    close(full);
    for (const char* folder : {"verbose/", "plain/"}) {
        for (const char* name : {"a.bmp", "b.bmp"}) {
            EXPECT_EQ(ReadBytes(R(folder + std::string(name))), ReadBytes(S(name)));
        }
    }
}

// A closed pipe under stdout or stderr stops the run as a stop signal would:
// the job under way is finished, no other starts, the copy's report says
// "stopped" by SIGPIPE, and the status is 128 + SIGPIPE.
TEST_F(CliTest, AClosedPipeStopsTheRunAsASignalWould) {
    WriteSolidBmp(S("good/a.bmp"), 3, 3);
    WriteSolidBmp(S("good/b.bmp"), 3, 3);
    Write(S("bad/a.bmp"), {'x'});  // its failure is the first line on stderr
    WriteSolidBmp(S("bad/b.bmp"), 3, 3);
    const std::vector<std::string> named = {"IMGCONV_NAMED_TEMPORARY_FILES=1"};
    const auto stopped = [this](const std::string& folder) {
        const std::vector<std::string> header =
            ReportHeader(R(folder + "/.imgconv/shard-1-of-1.tsv"));
        EXPECT_EQ(header.at(4), "stopped");
        EXPECT_EQ(header.at(5), std::to_string(SIGPIPE));
        EXPECT_EQ(Run({"--merge-reports", R(folder)}).status, 128 + SIGPIPE);
    };

    const int out = ClosedPipe();
    // -v: a.bmp's line is the first on stdout.
    const Outcome lostOut =
        Process({"-v", "-j1", "--shard=1/1", S("good"), R("out")}, "", io, "", named, "", out)
            .Wait();
    close(out);
    EXPECT_EQ(lostOut.status, 128 + SIGPIPE);
    EXPECT_EQ(lostOut.err, "imgconv: write error on standard output: Broken pipe\n");
    EXPECT_EQ(ResultTree(R("out")),
              (std::map<std::string, std::vector<uint8_t>>{{"a.bmp", ReadBytes(S("good/a.bmp"))}}));
    stopped("out");

    const int err = ClosedPipe();
    const Outcome lostErr =
        Process({"-j1", "--shard=1/1", S("bad"), R("err")}, "", io, "", named, "", -1, err).Wait();
    close(err);
    EXPECT_EQ(lostErr.status, 128 + SIGPIPE);
    EXPECT_EQ(lostErr.out,
              "Total: 2\nTransfered: 1\nTransfered successfully: 0\n"
              "Transfered with error: 1\nError images:\n" +
                  S("bad/a.bmp") + "\nProcedure stopped.\n");
    EXPECT_TRUE(ResultTree(R("err")).empty());
    stopped("err");
}
