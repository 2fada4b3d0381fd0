#include "ui/command_line_text.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstring>

namespace {

QString ColorText(COLORREF color) {
    return QString("%1%2%3")
        .arg(color & 0xFF, 2, 16, QChar('0'))
        .arg((color >> 8) & 0xFF, 2, 16, QChar('0'))
        .arg((color >> 16) & 0xFF, 2, 16, QChar('0'));
}

QString FolderText(const char* folder) {
    return QFile::decodeName(QByteArray(folder, qsizetype(std::strlen(folder))));
}

}  // namespace

QString ShellQuoted(const QString& word) {
    static const QString kPlain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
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
    const ConvertSettings& settings = request.settings;
    const ConvertExtras& extras = settings.extras;
    QStringList words = {"imgconv"};
    if (settings.resize) {
        words << QString("--size=%1x%2").arg(settings.width).arg(settings.height);
        if (settings.options.fillFreeArea) {
            words << "--fill=" + ColorText(settings.fillColor);
        }
        if (extras.shrinkOnly) {
            words << "--shrink-only";
        }
    }
    if (extras.smoothFilter) {
        words << "--filter=smooth";
    }
    if (settings.options.convertType) {
        words << "--type=" +
                     QString::fromLatin1(settings.options.targetExt,
                                         qsizetype(strnlen(settings.options.targetExt,
                                                           sizeof settings.options.targetExt)));
    }
    if (extras.quality != ConvertExtras{}.quality) {
        words << QString("--quality=%1").arg(extras.quality);
    }
    if (extras.lossless) {
        words << "--lossless";
    }
    // --fill also colours transparent pixels unless told otherwise.
    if (extras.hasBackground) {
        words << "--background=" + ColorText(extras.background);
    } else if (settings.resize && settings.options.fillFreeArea) {
        words << "--background=none";
    }
    if (extras.keepAlpha) {
        words << "--keep-alpha";
    }
    if (extras.autoOrient) {
        words << "--auto-orient";
    }
    if (extras.keepMetadata) {
        words << "--keep-metadata";
    }
    if (extras.stripGps) {
        words << "--strip-gps";
    }
    if (extras.toSrgb) {
        words << "--to-srgb";
    }
    if (extras.keepDates) {
        words << "--keep-dates";
    }
    if (extras.allFormats) {
        words << "--all-formats";
    }
    if (settings.options.convertNames) {
        words << "--number";
    }
    if (extras.noClobber) {
        words << "--no-clobber";
    }
    words << ShellQuoted(FolderText(request.sourceFolder))
          << ShellQuoted(FolderText(request.resultFolder));
    return words.join(' ');
}
