// The imgconv command that does what a dialog request does: the words each
// option row reads back from the request's settings, then its two folders. imgconv parses it
// back into the same settings, so it gives the same result files. Every word
// a POSIX shell would split or expand is single-quoted.
#pragma once

#include <QString>

#include "convert/request.h"

QString EquivalentCommandLine(const ConvertParams& request);
QString ShellQuoted(const QString& word);
