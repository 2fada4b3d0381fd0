// A folder field ("Source folder", "Result folder"): a line edit that also
// takes a folder dropped from a file manager (a dropped file stands for its
// folder), and can say where a folder browser should open.
#pragma once

#include <QLineEdit>

class CFolderEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

    // The folder the text names, or its nearest existing parent; a relative
    // text counts from the working folder. Empty when the text is empty.
    QString ExistingFolder() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
