// How a run of imgconv is stopped from outside. The first Ctrl-C, SIGTERM or
// SIGHUP asks the run to stop (the current job completes, the report is
// printed); a second one removes the result being written and ends the
// process at once. Either way the exit status is 128 + the first signal's
// number. Output that can no longer be written (console_output.h) stops the
// run the same way, as SIGPIPE.
#pragma once

void InstallStopHandlers();

// Asks the run to stop as `signal` would, unless a stop signal came first:
// the first stop's signal is kept.
void StopAsSignal(int signal);

// The first stop's signal, 0 while there is none.
int FirstStopSignal();
