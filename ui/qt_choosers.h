// Qt's own folder, file and colour choosers, kept from storing anything between
// starts: Qt's dialogs keep their state (custom colours, the file dialog's
// history) in the user's "QtProject" settings, shared by every Qt program.
// The colour chooser's custom colours start black and last while the program
// runs. Qt's native dialogs are not used, as they keep histories of their own.
#pragma once

#include <QColor>
#include <QString>

class QWidget;

// Points Qt's user settings where no file can ever be made; called before
// either chooser opens.
void StopStoringDialogState();

// The chosen folder, or empty when cancelled.
QString ChooseFolderWithQt(QWidget* owner, const QString& title, const QString& start);
// The file to save to, or empty when cancelled.
QString ChooseSaveFileWithQt(QWidget* owner, const QString& title);
// The chosen colour, or an invalid one when cancelled.
QColor ChooseColorWithQt(QWidget* owner, const QColor& initial);
