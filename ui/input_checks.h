// Reading the dialog's fields as a run takes them, and the checks Convert
// makes first. Each check gives the warning that names the faulty field, or
// nothing; a folder text counts from the working folder.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "convert/request.h"

class QWidget;

// The longest folder text a run takes, in bytes: a Linux path and its NUL
// fill the request's arrays.
constexpr size_t kMaxFolderBytes = sizeof ConvertParams::sourceFolder - 1;
// The largest size the "Height" and "Width" fields take.
constexpr int kMaxSide = 99999;

// A field a run cannot start with, and the warning that says why.
struct InputProblem {
    QWidget* field;
    QString text;
};

// At most 99 characters read as a decimal integer: leading blanks, an
// optional sign, then digits up to the first non-digit; no digits gives 0.
// Values beyond int32 are clamped rather than wrapped.
int32_t ReadDecimal(const QString& fullText);

// The folder text as the engine takes it: absolute from the working folder,
// in the file system's encoding, without a trailing '/' (the engine joins
// names with one '/').
std::string AbsoluteFolder(const QString& text);

// Puts the absolute folder into a request's array; false when it is longer
// than kMaxFolderBytes.
bool CopyFolderText(char (&dest)[sizeof ConvertParams::sourceFolder], const QString& text);

// A field's number, or why it is not a whole number from 1 to `highest`.
std::optional<QString> NumberProblem(const QString& text, const char* name, int highest);

// An empty folder would make the engine walk, or write at, the file system's root.
std::optional<QString> EmptyFolderProblem(const QString& text, const char* name);
std::optional<QString> LongFolderProblem(const QString& text, const char* name);
// The source must be an existing folder.
std::optional<QString> SourceFolderProblem(const QString& text);
// The result folder must be writable, or creatable below a writable folder.
std::optional<QString> ResultFolderProblem(const QString& text);
