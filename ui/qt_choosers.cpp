/*
 * Wraps Qt's folder, save and colour dialogs. StopStoringDialogState has to run before the first
 * of them opens; the custom colours then live in g_customColors, which ChooseColorWithQt copies
 * into Qt before the dialog and back afterwards.
 */
#include "ui/qt_choosers.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QSettings>
#include <array>

namespace {

// Filled explicitly because a default QColor is invalid, not black.
std::array<QColor, 16> g_customColors = [] {
    std::array<QColor, 16> colors;
    colors.fill(Qt::black);
    return colors;
}();

}  // namespace

void StopStoringDialogState() {
    // Below a file, where nothing can be created.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        // setPath does not affect QSettings objects that already exist, hence the early call.
        QSettings::setPath(format, QSettings::UserScope, "/dev/null");
    }
}

QString ChooseFolderWithQt(QWidget* owner, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(
        owner, title, start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

QString ChooseSaveFileWithQt(QWidget* owner, const QString& title) {
    return QFileDialog::getSaveFileName(owner, title, QString(), "Text files (*.txt)", nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

QColor ChooseColorWithQt(QWidget* owner, const QColor& initial) {
    // Qt's custom colours are the process's; ours replace them.
    for (int i = 0; i < int(g_customColors.size()); ++i) {
        QColorDialog::setCustomColor(i, g_customColors[size_t(i)]);
    }
    const QColor chosen =
        QColorDialog::getColor(initial, owner, QString(), QColorDialog::DontUseNativeDialog);
    for (int i = 0; i < int(g_customColors.size()); ++i) {
        // Read back after a cancel too, so custom colours edited in a cancelled dialog are kept.
        g_customColors[size_t(i)] = QColorDialog::customColor(i);
    }
    return chosen;
}
