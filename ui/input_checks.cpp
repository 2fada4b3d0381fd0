/*
 * Turns the texts of the dialog's fields into numbers and paths, and words the warnings for those
 * a run cannot take. The folder functions that need a path get it from AbsoluteFolder, so the path
 * that is checked is the one CopyFolderText copies. ReadDecimal accepts any text, so it is
 * NumberProblem that tells a number from a typing error.
 */
#include "ui/input_checks.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/files.h"

namespace {

bool IsBlank(QChar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A whole number from 1 to `highest`, blanks around it allowed.
bool IsWholeNumber(const QString& text, int highest) {
    const QString digits = text.trimmed();
    // all_of is true for an empty text, hence the separate test. Requiring digits also refuses
    // "+5", which toInt would take; toInt then catches numbers too big for int.
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok && value >= 1 && value <= highest;
}

}  // namespace

int32_t ReadDecimal(const QString& fullText) {
    const QString text = fullText.left(99);
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // One above the int32 maximum, so that -2147483648 can be reached. Clamping at each digit
    // keeps value * 10 far inside int64: 99999999999 stops at 2147483648 and is returned as
    // 2147483647.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i].unicode() - '0'), kLimit);
    }
    if (negative) {
        return int32_t(-value);
    }
    return int32_t(std::min(value, kLimit - 1));
}

std::string AbsoluteFolder(const QString& text) {
    // The std::string argument selects the other overload, so this does not call itself.
    return ::AbsoluteFolder(QFile::encodeName(text).toStdString());
}

bool CopyFolderText(char (&dest)[sizeof ConvertParams::sourceFolder], const QString& text) {
    const std::string path = AbsoluteFolder(text);
    // The limit leaves room for the NUL copied below; on failure `dest` is left untouched.
    if (path.size() > kMaxFolderBytes) {
        return false;
    }
    std::memcpy(dest, path.c_str(), path.size() + 1);
    return true;
}

std::optional<QString> NumberProblem(const QString& text, const char* name, int highest) {
    if (text.trimmed().isEmpty()) {
        return QString("The \"%1\" is empty. Enter a whole number from 1 to %2.")
            .arg(name)
            .arg(highest);
    }
    if (!IsWholeNumber(text, highest)) {
        return QString("The \"%1\" '%2' is not a whole number from 1 to %3.")
            .arg(name, text)
            .arg(highest);
    }
    return std::nullopt;
}

std::optional<QString> EmptyFolderProblem(const QString& text, const char* name) {
    // Not trimmed, unlike a number, since blanks can make up a folder's name.
    if (text.isEmpty()) {
        return QString("The \"%1\" is empty. Name a folder first.").arg(name);
    }
    return std::nullopt;
}

std::optional<QString> LongFolderProblem(const QString& text, const char* name) {
    if (AbsoluteFolder(text).size() > kMaxFolderBytes) {
        return QString("The \"%1\" is longer than %2 bytes. Name a shorter folder.")
            .arg(name)
            .arg(kMaxFolderBytes);
    }
    return std::nullopt;
}

std::optional<QString> SourceFolderProblem(const QString& text) {
    std::error_code error;
    // Links are followed, so a link to a folder passes; with the error_code a failed lookup does
    // not throw.
    const auto status = std::filesystem::status(AbsoluteFolder(text), error);
    if (!std::filesystem::exists(status)) {
        return QString("The \"Source folder\" does not exist: %1").arg(text);
    }
    if (!std::filesystem::is_directory(status)) {
        return QString("The \"Source folder\" is not a folder: %1").arg(text);
    }
    return std::nullopt;
}

std::optional<QString> ResultFolderProblem(const QString& text) {
    std::string reason;
    if (!CheckWritableFolder(AbsoluteFolder(text), &reason, WritableCheck::kProbeFile)) {
        // The command line's words for the same fault.
        return QString("cannot write result folder '%1': %2")
            .arg(text, QString::fromLocal8Bit(reason.c_str()));
    }
    return std::nullopt;
}
