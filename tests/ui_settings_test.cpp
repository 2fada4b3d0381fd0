// Nothing is stored between starts: a session that uses both of Qt's own
// choosers leaves the user's configuration folder as it was. HOME and
// XDG_CONFIG_HOME point at a temporary folder from before Qt starts, as Qt
// settles where its settings go when first asked.
#include <QColorDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "tests/support/test_support.h"
#include "ui/converter_dlg.h"

namespace fs = std::filesystem;

namespace {

testing_support::TempDir* g_home = nullptr;

std::set<std::string> Tree(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(entry.path().string());
    }
    return names;
}

// Answers the next modal dialog of type Dialog with `answer`.
template <typename Dialog>
void AnswerNextDialog(std::function<void(Dialog*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            answer(dialog);
            timer->deleteLater();
        }
    });
    timer->start();
}

}  // namespace

class UiSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void choosersStoreNothing() {
        const fs::path config = g_home->path() / "config";
        fs::create_directories(config);
        const std::set<std::string> before = Tree(g_home->path());
        const fs::path pictures = g_home->path() / "pictures";
        fs::create_directories(pictures);
        const QString picturesText = QString::fromStdString(pictures.string());
        {
            CConverterDlg dlg;
            dlg.show();
            AnswerNextDialog<QFileDialog>([&](QFileDialog* dialog) {
                QCOMPARE(dialog->directory().absolutePath(), picturesText);
                static_cast<QDialog*>(dialog)->accept();  // as OK
            });
            qobject_cast<QLineEdit*>(dlg.Control(IDC_SOURCE_FOLDER))->setText(picturesText);
            qobject_cast<QPushButton*>(dlg.Control(IDC_BROWSE_SOURCE))->click();
            QCOMPARE(qobject_cast<QLineEdit*>(dlg.Control(IDC_SOURCE_FOLDER))->text(),
                     picturesText);

            g_fillColor = RGB(12, 34, 56);
            AnswerNextDialog<QColorDialog>([](QColorDialog* dialog) {
                QCOMPARE(dialog->currentColor(), QColor(12, 34, 56));
                QColorDialog::setCustomColor(3, QColor(200, 100, 50));  // as "Add to Custom Colors"
                dialog->setCurrentColor(QColor(1, 2, 3));
                dialog->accept();
            });
            qobject_cast<QPushButton*>(dlg.Control(IDC_CHOOSE_COLOR))->click();
            QCOMPARE(g_fillColor, RGB(1, 2, 3));

            // The custom colours last for the program's life.
            AnswerNextDialog<QColorDialog>([](QColorDialog* dialog) {
                QCOMPARE(QColorDialog::customColor(3), QColor(200, 100, 50));
                QCOMPARE(QColorDialog::customColor(4), QColor(Qt::black));
                dialog->reject();
            });
            qobject_cast<QPushButton*>(dlg.Control(IDC_CHOOSE_COLOR))->click();
            QCOMPARE(g_fillColor, RGB(1, 2, 3));
        }
        fs::remove(pictures);
        QCOMPARE(Tree(g_home->path()), before);
    }
};

int main(int argc, char** argv) {
    testing_support::TempDir home;
    g_home = &home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    QApplication app(argc, argv);
    UiSettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ui_settings_test.moc"
