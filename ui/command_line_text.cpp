/*
 * Turns a request into one imgconv command line. The settings become option words, each decoded
 * from file-name bytes and quoted where needed, and the source and result folders follow in that
 * order.
 */
#include "ui/command_line_text.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "convert/option_table.h"

namespace {

// Reads up to the first NUL, so the folder array must hold one.
QString FolderText(const char* folder) {
    return QFile::decodeName(QByteArray(folder, qsizetype(std::strlen(folder))));
}

}  // namespace

QString ShellQuoted(const QString& word) {
    static const QString kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
    // An empty word is quoted as '', since bare it would vanish from the command; it's becomes
    // 'it'\''s'.
    const bool plain = !word.isEmpty() && std::all_of(word.begin(), word.end(),
                                                      [](QChar c) { return kPlain.contains(c); });
    if (plain) {
        return word;
    }
    // Nothing is special inside single quotes; a quote itself ends them, is
    // escaped, and opens them again.
    return "'" + QString(word).replace("'", "'\\''") + "'";
}

QString EquivalentCommandLine(const ConvertParams& request) {
    OptionValues values;
    values.settings = request.settings;
    QStringList words = {"imgconv"};
    for (const std::string& option : ReadBackOptions(values)) {
        words << ShellQuoted(QFile::decodeName(QByteArray::fromStdString(option)));
    }
    words << ShellQuoted(FolderText(request.sourceFolder))
          << ShellQuoted(FolderText(request.resultFolder));
    return words.join(' ');
}
