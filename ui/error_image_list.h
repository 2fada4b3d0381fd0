// The "Error images" list: the source paths of the failed files, sorted by the
// user's locale without regard to case. An entry too long for the list is
// shortened in the middle, so its file name stays in sight; its tooltip holds
// the whole path and why the file failed. The context menu copies an entry's
// path or opens its folder, and Ctrl+C copies the selected paths, one a line.
#pragma once

#include <QCollator>
#include <QListWidget>

class CErrorImageList : public QListWidget {
    Q_OBJECT
public:
    explicit CErrorImageList(QWidget* parent = nullptr);

    // `reason` may be empty when the engine gave none.
    void AddErrorImage(const QString& path, const QString& reason);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCollator m_collator;
};
