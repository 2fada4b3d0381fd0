#include "ui/error_image_list.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QUrl>

namespace {

// The list lays its entries out as wide as their hints; a hint of no width
// keeps every entry to the list's own width, where the view elides its text.
class CFitWidthDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(0, QStyledItemDelegate::sizeHint(option, index).height());
    }
};

}  // namespace

CErrorImageList::CErrorImageList(QWidget* parent) : QListWidget(parent), m_collator(QLocale()) {
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    setItemDelegate(new CFitWidthDelegate(this));
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void CErrorImageList::AddErrorImage(const QString& path, const QString& reason) {
    // After the entries that sort before it or equal to it, so equal paths keep
    // the order in which they came.
    int low = 0;
    int high = count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (m_collator.compare(item(middle)->text(), path) <= 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    auto* entry = new QListWidgetItem(path);
    entry->setToolTip(reason.isEmpty() ? path : path + '\n' + reason);
    insertItem(low, entry);
}

void CErrorImageList::contextMenuEvent(QContextMenuEvent* event) {
    const QListWidgetItem* entry = itemAt(viewport()->mapFromGlobal(event->globalPos()));
    if (entry == nullptr) {
        return;
    }
    const QString path = entry->text();
    QMenu menu(this);
    connect(menu.addAction("Copy path"), &QAction::triggered, this,
            [path] { QGuiApplication::clipboard()->setText(path); });
    connect(menu.addAction("Open containing folder"), &QAction::triggered, this, [path] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    });
    menu.exec(event->globalPos());
}

void CErrorImageList::keyPressEvent(QKeyEvent* event) {
    if (event != QKeySequence::Copy) {
        QListWidget::keyPressEvent(event);
        return;
    }
    QStringList paths;
    for (int row = 0; row < count(); ++row) {
        if (item(row)->isSelected()) {
            paths << item(row)->text();
        }
    }
    if (!paths.isEmpty()) {
        QGuiApplication::clipboard()->setText(paths.join('\n'));
    }
}
