/*
 * Lets a line edit take a dropped folder, and finds the nearest existing folder for its text. The
 * two drag handlers and the drop handler all decide through DroppedFolder, so a drag is accepted
 * on the same terms as the drop; where it gives nothing, QLineEdit handles the event.
 */
#include "ui/folder_edit.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

// The local folder a drop names: its first URL, or that file's folder.
QString DroppedFolder(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls() || mime->urls().isEmpty()) {
        return QString();
    }
    const QUrl url = mime->urls().first();
    if (!url.isLocalFile()) {
        return QString();
    }
    const QFileInfo info(url.toLocalFile());
    if (info.isDir()) {
        return QDir::cleanPath(info.absoluteFilePath());
    }
    return info.exists() ? info.absolutePath() : QString();
}

}  // namespace

QString CFolderEdit::ExistingFolder() const {
    if (text().isEmpty()) {
        return QString();
    }
    // Cleaning takes out ".." first, so each step of the climb shortens the path.
    QDir folder(QDir::cleanPath(QDir::current().absoluteFilePath(text())));
    // If only /a exists, /a/b/c climbs to /a/b and then to /a; the root test ends the climb in any
    // case.
    while (!folder.exists() && !folder.isRoot()) {
        folder.setPath(QFileInfo(folder.path()).path());
    }
    return folder.path();
}

void CFolderEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedFolder(event->mimeData()).isEmpty()) {
        QLineEdit::dragEnterEvent(event);
        return;
    }
    event->acceptProposedAction();
}

void CFolderEdit::dragMoveEvent(QDragMoveEvent* event) {
    if (DroppedFolder(event->mimeData()).isEmpty()) {
        QLineEdit::dragMoveEvent(event);
        return;
    }
    event->acceptProposedAction();
}

void CFolderEdit::dropEvent(QDropEvent* event) {
    const QString folder = DroppedFolder(event->mimeData());
    if (folder.isEmpty()) {
        QLineEdit::dropEvent(event);
        return;
    }
    setText(folder);
    setFocus(Qt::OtherFocusReason);
    event->acceptProposedAction();
}
