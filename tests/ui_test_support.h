// Helpers for the dialog tests: showing a window with the keyboard, and a
// watcher that reads and dismisses every message box the dialog opens, so a
// test can check what it said.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <vector>

// Shows the window and waits until it has the keyboard; without a window
// manager (a bare X server) it must ask for activation itself.
inline bool ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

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
