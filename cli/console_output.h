// Everything imgconv prints goes through here, so that output that is lost
// is known. SIGPIPE is ignored: a closed pipe on stdout or stderr (EPIPE)
// stops the run as a stop signal would, with SIGPIPE as that signal
// (stop_signals.h), instead of ending the process in the middle of a job.
// Any other write error, on stdout, is said once on stderr ("imgconv: write
// error on standard output: REASON"; on stderr it cannot be said) and makes
// the exit status 1 where it would be 0. A stream that failed takes nothing
// more. For the run's thread only.
#pragma once

#include <cstdio>
#include <string_view>

void IgnoreClosedPipes();

// Writes text to stdout or stderr, flushed when `flush`.
void Print(FILE* stream, std::string_view text, bool flush = true);

// The exit status once the last output is flushed: `status`, or 128 +
// SIGPIPE when a pipe closed and the status says neither a usage error nor
// an earlier stop, or 1 in place of 0 when other output was lost.
int StatusAfterOutput(int status);
