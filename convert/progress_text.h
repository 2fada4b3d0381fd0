// The words both front ends give about a run: its pace (images per second
// and the time left at that pace), the closing line on the files passed
// over for their extension, with the ones that reading all formats would take,
// the scan's line on links, the lines on a failed file, a warning and a
// folder the scan could not list, and the escapes that keep a path or a
// reason on one line.
// The command line prints them; the dialog shows them under its progress bar
// and in its log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/progress.h"

// The text with '\n', '\r' and '\\' written as C escapes, so that a path
// or reason takes one line.
std::string EscapeLineBreaks(const std::string& text);

// "SOURCE: REASON", each part on one line (EscapeLineBreaks).
std::string FailureLine(const std::string& sourceFile, const std::string& reason);

// "PATH: warning: TEXT", each part on one line.
std::string WarningLine(const std::string& path, const std::string& text);

// "FOLDER: warning: folder not read: REASON", each part on one line.
std::string UnreadFolderLine(const std::string& folder, const std::string& reason);

// "Folders not read: N", the closing count of the lines above.
std::string UnreadFoldersLine(int32_t count);

// "M:SS", or "H:MM:SS" from an hour on; rounded to the second.
std::string DurationText(double seconds);

// "2.5 images/s, 0:12 left" after `done` of `total` jobs in `seconds`;
// empty before the first job is done.
std::string PaceText(int32_t done, int32_t total, double seconds);

// "Files passed over for their extension: 12 (ALL reads 10 of them: heic 8,
// webp 2)", where ALL names the way to read all formats ("--all-formats");
// without the part in brackets when allFormatsIgnored is empty.
std::string PassedOverLine(int32_t ignored,
                           const std::vector<std::pair<std::string, int32_t>>& allFormatsIgnored,
                           std::string_view allFormatsName);

// "Links to folders followed: 1; not followed: 2 within the source folder
// (walked where they lie), 1 out of it (FOLLOW follows them), 1 to a folder
// walked already; links leading nowhere: 1", where FOLLOW names the way to
// follow links out of the source folder ("--follow-links"); parts that count
// nothing are left out, and "not followed" when they all are.
std::string FolderLinksLine(const FolderLinkCounts& links, std::string_view followName);
