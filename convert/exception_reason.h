// The words a caught exception gives a user: "out of memory" for a failed
// allocation, the exception's own text, else "unexpected error". Call it only
// inside a catch block.
#pragma once

#include <string>

std::string CaughtExceptionReason();
