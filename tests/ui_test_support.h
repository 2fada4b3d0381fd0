// Helpers for the dialog tests: showing a window with the keyboard, a
// watcher that reads and dismisses every message box the dialog opens, so a
// test can check what it said, and a gate that holds a run inside one job.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/open_gate.h"
#include "tests/support/test_support.h"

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

// A broken image file that holds the worker at its opening; released, the
// job fails to load it. No SIGIO: Qt's own threads do not block it.
class CGate : public testing_support::COpenGate {
public:
    explicit CGate(const std::filesystem::path& path) : COpenGate(Broken(path), false) {
        QVERIFY(IsHeld());
    }

private:
    static std::string Broken(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        testing_support::WriteBytes(path.string(), {'x'});
        return path.string();
    }
};
