// How soon the dialog's preview follows a setting change: the dialog set to
// fit into 1600×1600 as a JPEG with the photo settings, its preview opened
// on the first image of SOURCE_FOLDER, then the quality changed back and
// forth. Prints the milliseconds from each change to the preview shown (the
// window's gathering pause included) and their median.
// Usage: preview_bench SOURCE_FOLDER RESULT_FOLDER [CHANGES]
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ui/converter_dlg.h"
#include "ui/preview_window.h"

namespace {

template <typename Widget>
Widget* ControlOf(const CConverterDlg& dlg, int id) {
    return qobject_cast<Widget*>(dlg.Control(id));
}

// Waits for the next preview shown; false after a minute without one.
bool WaitShown(CPreviewWindow* preview) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    QObject::connect(preview, &CPreviewWindow::previewShown, &loop, [&loop] { loop.exit(0); });
    limit.start(60000);
    return loop.exec() == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "Usage: preview_bench SOURCE_FOLDER RESULT_FOLDER [CHANGES]\n");
        return 2;
    }
    const int changes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
    CConverterDlg dlg;
    dlg.show();
    ControlOf<QLineEdit>(dlg, IDC_SOURCE_FOLDER)->setText(argv[1]);
    ControlOf<QLineEdit>(dlg, IDC_RESULT_FOLDER)->setText(argv[2]);
    ControlOf<QCheckBox>(dlg, IDC_CONVERT_TO_SIZE)->setChecked(true);
    ControlOf<QLineEdit>(dlg, IDC_HEIGHT)->setText("1600");
    ControlOf<QLineEdit>(dlg, IDC_WIDTH)->setText("1600");
    ControlOf<QCheckBox>(dlg, IDC_CONVERT_TO_TYPE)->setChecked(true);
    ControlOf<QRadioButton>(dlg, IDC_TYPE_JPEG)->setChecked(true);
    ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->click();
    ControlOf<QPushButton>(dlg, IDC_PHOTO_SETTINGS)->click();
    ControlOf<QPushButton>(dlg, IDC_PREVIEW)->click();
    auto* preview = dlg.findChild<CPreviewWindow*>();
    if (preview == nullptr || !WaitShown(preview) || !preview->Shown().valid) {
        std::fprintf(stderr, "preview_bench: no preview was made\n");
        return 1;
    }
    std::printf("source %d x %d, result %d x %d, %zu bytes\n", preview->Shown().sourceSize.width,
                preview->Shown().sourceSize.height, preview->Shown().resultSize.width,
                preview->Shown().resultSize.height, preview->Shown().bytes.size());

    std::vector<double> times;
    for (int i = 0; i < changes; ++i) {
        QElapsedTimer timer;
        timer.start();
        ControlOf<QLineEdit>(dlg, IDC_QUALITY)->setText(i % 2 == 0 ? "80" : "85");
        if (!WaitShown(preview)) {
            std::fprintf(stderr, "preview_bench: change %d was not shown\n", i + 1);
            return 1;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        std::printf("change %d: %.0f ms\n", i + 1, times.back());
    }
    std::sort(times.begin(), times.end());
    std::printf("median: %.0f ms (min %.0f, max %.0f)\n", times[times.size() / 2], times.front(),
                times.back());
    return 0;
}
