#include "cli/console_output.h"

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/stop_signals.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kFirstSignalStatus = 128;

bool g_failed[2] = {false, false};  // stdout, stderr
bool g_pipeClosed = false;
bool g_otherError = false;

bool& Failed(FILE* stream) {
    return g_failed[stream == stdout ? 0 : 1];
}

// `error` is the failed call's errno, taken before anything else can change it.
void NoteFailure(FILE* stream, int error) {
    if (Failed(stream)) {
        return;
    }
    Failed(stream) = true;
    if (error == EPIPE) {
        g_pipeClosed = true;
        StopAsSignal(SIGPIPE);
    } else {
        g_otherError = true;
    }
    if (stream == stdout) {
        Print(stderr, std::string("imgconv: write error on standard output: ") +
                          std::strerror(error) + "\n");
    }
}

}  // namespace

void IgnoreClosedPipes() {
    signal(SIGPIPE, SIG_IGN);
}

void Print(FILE* stream, std::string_view text, bool flush) {
    if (Failed(stream)) {
        return;
    }
    // fwrite may return the whole count when the write failed: the error
    // flag tells.
    std::fwrite(text.data(), 1, text.size(), stream);
    if (std::ferror(stream) || (flush && std::fflush(stream) != 0)) {
        NoteFailure(stream, errno);
    }
}

int StatusAfterOutput(int status) {
    if (!Failed(stdout) && std::fflush(stdout) != 0) {
        NoteFailure(stdout, errno);
    }
    if (g_pipeClosed && status != kExitUsage && status < kFirstSignalStatus) {
        return kFirstSignalStatus + SIGPIPE;
    }
    return g_otherError && status == 0 ? 1 : status;
}
