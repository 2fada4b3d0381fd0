// Helpers for the dialog tests: a watcher that reads and dismisses every
// message box the dialog opens, so a test can check what it said.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <vector>

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};

class CBoxWatcher : public QObject {
public:
    CBoxWatcher() {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (box->isVisible()) {
                    seen.push_back({box->windowTitle(), box->text(), box->icon()});
                    box->accept();
                }
            }
        });
        m_timer.start();
    }

    std::vector<SeenBox> seen;

private:
    QTimer m_timer;
};
