// imgconv run as a process: options, exact report, exit codes, Ctrl-C.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/convert_support.h"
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
    Process(const std::vector<std::string>& args, const std::string& workDir, const TempDir& io,
            const std::string& errPath = "")
        : m_outPath(io.File("stdout.txt")),
          m_errPath(errPath.empty() ? io.File("stderr.txt") : errPath),
          m_errIsFile(errPath.empty()) {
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
        posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!workDir.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
        }
        EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    void Signal(int signal) const { kill(m_pid, signal); }

    Outcome Wait() const {
        int status = 0;
        waitpid(m_pid, &status, 0);
        Outcome outcome;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        const std::vector<uint8_t> out = ReadBytes(m_outPath);
        outcome.out.assign(out.begin(), out.end());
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
    EXPECT_EQ(outcome.err, "");  // no progress line when stderr is no terminal
    EXPECT_EQ(ListFiles(R()), std::vector<std::string>{"a.bmp"});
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

TEST_F(CliTest, HelpAndVersion) {
    Outcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: imgconv [OPTION]... SOURCE_FOLDER RESULT_FOLDER\n", 0), 0u);
    EXPECT_EQ(Run({"-h"}).out, help.out);
    Outcome version = Run({"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("imgconv ", 0), 0u);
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
        args.push_back(arg == "@S" ? S() : arg == "@R" ? R() : arg == "@M" ? S("missing") : arg);
    }
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("imgconv: ", 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_NE(outcome.err.find(GetParam().names), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(R()));
}

INSTANTIATE_TEST_SUITE_P(
    Usage, UsageErrorTest,
    ::testing::Values(
        UsageCase{{}, "source folder"}, UsageCase{{"@S"}, "result folder"},
        UsageCase{{"", "@R"}, "source folder"}, UsageCase{{"@S", ""}, "result folder"},
        UsageCase{{"@M", "@R"}, "missing"}, UsageCase{{"@S", "@R", "x"}, "'x'"},
        UsageCase{{"--size=0x5", "@S", "@R"}, "0x5"}, UsageCase{{"--size=5x", "@S", "@R"}, "5x"},
        UsageCase{{"--size=-5x5", "@S", "@R"}, "-5x5"},
        UsageCase{{"--size=5x5x", "@S", "@R"}, "5x5x"},
        UsageCase{{"--size=99999999999x5", "@S", "@R"}, "99999999999x5"},
        UsageCase{{"--size", "@S", "@R"}, "invalid size"},  // the folder is the size
        UsageCase{{"@S", "@R", "--size"}, "--size"}, UsageCase{{"--fill", "@S", "@R"}, "--size"},
        UsageCase{{"-s5x5", "--fill=#12345", "@S", "@R"}, "#12345"},
        UsageCase{{"-s5x5", "--fill=gg0000", "@S", "@R"}, "gg0000"},
        UsageCase{{"--type=tiff", "@S", "@R"}, "tiff"},
        UsageCase{{"--bogus", "@S", "@R"}, "--bogus"}, UsageCase{{"-z", "@S", "@R"}, "-z"}));

TEST_F(CliTest, ProgressLineOnATerminalUnlessQuiet) {
    WriteSolidBmp(S("a.bmp"), 3, 3);
    WriteSolidBmp(S("b.bmp"), 3, 3);
    Write(S("c.bmp"), {'x'});
    for (bool quiet : {false, true}) {
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(grantpt(terminal), 0);
        ASSERT_EQ(unlockpt(terminal), 0);
        std::vector<std::string> args = {S(), R()};
        if (quiet) {
            args.insert(args.begin(), "-q");
        }
        const Outcome outcome = Process(args, "", io, ptsname(terminal)).Wait();
        EXPECT_EQ(outcome.status, 1);
        std::string shown(4096, '\0');
        fcntl(terminal, F_SETFL, O_NONBLOCK);
        const ssize_t got = read(terminal, shown.data(), shown.size());
        shown.resize(got > 0 ? size_t(got) : 0);
        close(terminal);
        if (quiet) {
            EXPECT_EQ(shown, "");
        } else {
            EXPECT_NE(shown.find("\r3/3 done, 2 succeeded, 1 failed"), std::string::npos) << shown;
            EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K");  // cleared at the end
        }
    }
}

// A FIFO named a.bmp holds imgconv inside its first job until the test
// closes the writing end.
class InterruptTest : public CliTest {
protected:
    void SetUp() override {
        fs::create_directories(S());
        ASSERT_EQ(mkfifo(S("a.bmp").c_str(), 0600), 0);
        WriteSolidBmp(S("b.bmp"), 3, 3);
    }
    // Returns once imgconv has opened the FIFO, so it is inside the job.
    int OpenWriter() { return open(S("a.bmp").c_str(), O_WRONLY); }
};

TEST_F(InterruptTest, FirstInterruptLetsTheCurrentJobFinishAndStartsNoOther) {
    Process process({S(), R()}, "", io);
    const int writer = OpenWriter();
    ASSERT_GE(writer, 0);
    process.Signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close(writer);  // the job reads an empty file and fails
    const Outcome outcome = process.Wait();
    EXPECT_EQ(outcome.status, 130);
    EXPECT_EQ(outcome.out,
              "Total: 2\nTransfered: 1\nTransfered successfully: 0\nTransfered with error: 1\n"
              "Error images:\nProcedure stopped.\n");
    EXPECT_FALSE(fs::exists(R("b.bmp")));
}

TEST_F(InterruptTest, SecondInterruptEndsAtOnce) {
    Process process({S(), R()}, "", io);
    const int writer = OpenWriter();
    ASSERT_GE(writer, 0);
    process.Signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    process.Signal(SIGINT);
    const Outcome outcome = process.Wait();  // while the job still waits for data
    close(writer);
    EXPECT_EQ(outcome.status, 130);
    EXPECT_EQ(outcome.out, "");
}

TEST_F(CliTest, InterruptDuringTheScanStopsIt) {
    // 2000 entries take at least two seconds to scan (1 ms each).
    fs::create_directories(S());
    for (int i = 0; i < 2000; ++i) {
        WriteBytes(S(std::to_string(i) + ".bmp"), {});
    }
    Process process({S(), R()}, "", io);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    process.Signal(SIGINT);
    const Outcome outcome = process.Wait();
    EXPECT_EQ(outcome.status, 130);
    EXPECT_NE(outcome.out.find("Transfered: 0\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("Error images:\nProcedure stopped.\n"), std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.out.find("Total: 2000\n"), std::string::npos) << outcome.out;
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
