// Drives the dialog through one run as a user would: both folders typed,
// Convert pressed, the closing box dismissed. Prints the seconds from Convert
// to the closing box, the counters as the dialog shows them at the end, and
// what the scan's pause costs per entry on this machine (bench/dialog_tree.sh).
// Usage: dialog_bench SOURCE_FOLDER RESULT_FOLDER
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "platform/files.h"
#include "ui/converter_dlg.h"

namespace {

QString Text(const CConverterDlg& dlg, int id) {
    return qobject_cast<QLineEdit*>(dlg.Control(id))->text();
}

// Milliseconds one 1 ms scan pause takes here.
double PauseMilliseconds() {
    constexpr int kPauses = 500;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kPauses; ++i) {
        SleepMilliseconds(1);
    }
    return double(timer.nsecsElapsed()) / 1e6 / kPauses;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "Usage: dialog_bench SOURCE_FOLDER RESULT_FOLDER\n");
        return 2;
    }
    CConverterDlg dlg;
    dlg.show();
    qobject_cast<QLineEdit*>(dlg.Control(IDC_SOURCE_FOLDER))->setText(argv[1]);
    qobject_cast<QLineEdit*>(dlg.Control(IDC_RESULT_FOLDER))->setText(argv[2]);

    QElapsedTimer run;
    double seconds = -1;
    QString message;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (seconds < 0) {
                seconds = double(run.nsecsElapsed()) / 1e9;
            }
            message = box->text();
            box->accept();
        } else if (seconds >= 0 && !IsConversionRunning()) {
            app.quit();
        }
    });
    watcher.start();
    QTimer::singleShot(0, [&] {
        run.start();
        qobject_cast<QPushButton*>(dlg.Control(IDOK))->click();
    });
    app.exec();

    std::printf("dialog: %.2f s; %s total %s, transferred %s, succeeded %s, failed %s\n", seconds,
                qPrintable(message), qPrintable(Text(dlg, IDC_TOTAL)),
                qPrintable(Text(dlg, IDC_TRANSFERRED)), qPrintable(Text(dlg, IDC_SUCCEEDED)),
                qPrintable(Text(dlg, IDC_FAILED)));
    std::printf("pause: %.3f ms per scanned entry\n", PauseMilliseconds());
    return 0;
}
