// The dialog without a run: its controls, tab order and first state, the
// request that Convert packs, the colour swatch, and the two choosers.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstring>
#include <string>

#include "tests/ui_test_support.h"
#include "ui/color_swatch_button.h"
#include "ui/converter_dlg.h"

namespace {

template <typename Widget>
Widget* ControlOf(const CConverterDlg& dlg, int id) {
    return qobject_cast<Widget*>(dlg.Control(id));
}

QString TextOf(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        return group->title();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return edit->text();
    }
    return QString();
}

}  // namespace

class UiDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init() { g_fillColor = RGB(255, 255, 255); }

    void controls_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("className");
        QTest::addColumn<QString>("text");
        const struct {
            int id;
            const char* className;
            const char* text;
        } rows[] = {
            {1000, "QLineEdit", ""},
            {1001, "QLineEdit", ""},
            {1002, "QPushButton", ""},
            {1005, "QPushButton", ""},
            {1006, "QCheckBox", "Convert to size"},
            {1007, "QLineEdit", ""},
            {1008, "QLineEdit", ""},
            {1024, "QCheckBox", "Fill free area with color"},
            {1025, "CColorSwatchButton", "Choose"},
            {1009, "QCheckBox", "Convert to type"},
            {1010, "QRadioButton", "bmp"},
            {1011, "QRadioButton", "jpeg"},
            {1012, "QRadioButton", "gif"},
            {1013, "QRadioButton", "png"},
            {1016, "QListWidget", ""},
            {1017, "QCheckBox", "Convert names (1.bmp, 2.bmp, ...)"},
            {1019, "QLineEdit", ""},
            {1020, "QLineEdit", ""},
            {1021, "QLineEdit", ""},
            {1022, "QLineEdit", ""},
            {1, "QPushButton", "Convert"},
            {1018, "QPushButton", "Break"},
            {2, "QPushButton", "Close"},
        };
        for (const auto& row : rows) {
            QTest::addRow("%d", row.id) << row.id << QByteArray(row.className) << row.text;
        }
    }

    void controls() {
        QFETCH(int, id);
        QFETCH(QByteArray, className);
        QFETCH(QString, text);
        CConverterDlg dlg;
        QWidget* control = dlg.Control(id);
        QVERIFY(control != nullptr);
        QCOMPARE(QByteArray(control->metaObject()->className()), className);
        QCOMPARE(control->property("controlId").toInt(), id);
        QCOMPARE(TextOf(control), text);
        QVERIFY(dlg.rect().contains(control->geometry()));
    }

    // The controls without an id: labels, group boxes and the banner.
    void staticControls() {
        CConverterDlg dlg;
        const struct {
            const char* name;
            const char* text;
        } labels[] = {
            {"sourceFolderLabel", "Source folder"},
            {"resultFolderLabel", "Result folder"},
            {"heightLabel", "Height"},
            {"widthLabel", "Width"},
            {"errorImagesLabel", "Error images"},
            {"totalLabel", "Total"},
            {"transferredLabel", "Transfered"},
            {"succeededLabel", "Transfered successfully"},
            {"failedLabel", "Transfered with error"},
        };
        for (const auto& row : labels) {
            auto* label = dlg.findChild<QLabel*>(row.name);
            QVERIFY2(label != nullptr, row.name);
            QCOMPARE(label->text(), QString(row.text));
        }
        const char* groups[] = {"Image folders", "Size options", "Convertion options",
                                "Misc",          "Processing",   ""};
        QStringList titles;
        for (QGroupBox* group : dlg.findChildren<QGroupBox*>()) {
            titles << group->title();
        }
        for (const char* title : groups) {
            QVERIFY2(titles.contains(title), title);
        }
        auto* banner = dlg.findChild<QLabel*>("bannerPicture");
        QVERIFY(banner != nullptr);
        QCOMPARE(banner->pixmap().size(), QSize(335, 55));
        QVERIFY(dlg.rect().contains(banner->geometry()));
    }

    // Every caption fits its control at the font the dialog is drawn with.
    void captionsFit() {
        CConverterDlg dlg;
        for (QWidget* widget : dlg.findChildren<QWidget*>()) {
            if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget) ||
                (qobject_cast<QLabel*>(widget) && !TextOf(widget).isEmpty())) {
                QVERIFY2(widget->sizeHint().width() <= widget->width(),
                         qPrintable(widget->objectName()));
            }
        }
    }

    void initialState() {
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        QCOMPARE(dlg.windowTitle(), QString("Image converter"));
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        QVERIFY(!dlg.windowIcon().isNull());
        QCOMPARE(QApplication::focusWidget(), dlg.Control(IDC_SOURCE_FOLDER));
        for (int id : {1000, 1001, 1007, 1008, 1019, 1020, 1021, 1022}) {
            QVERIFY(ControlOf<QLineEdit>(dlg, id)->text().isEmpty());
        }
        for (int id : {1019, 1020, 1021, 1022}) {
            QVERIFY(ControlOf<QLineEdit>(dlg, id)->isReadOnly());
        }
        for (int id : {1006, 1009, 1017, 1024}) {
            QVERIFY(!ControlOf<QCheckBox>(dlg, id)->isChecked());
        }
        QVERIFY(ControlOf<QRadioButton>(dlg, IDC_TYPE_BMP)->isChecked());
        QCOMPARE(ControlOf<QListWidget>(dlg, IDC_ERROR_IMAGES)->count(), 0);
        auto* convert = ControlOf<QPushButton>(dlg, IDOK);
        QVERIFY(convert->isEnabled());
        QVERIFY(convert->isDefault());
    }

    // Tab walks the tab stops in the resource's order and wraps round.
    void tabOrder() {
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        const QList<int> expected = {1001, 1006, 1007, 1008, 1024, 1009, 1017, 1, 1018, 2, 1000};
        QList<int> walked;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->property("controlId").toInt();
        }
        QCOMPARE(walked, expected);
    }

    void requestNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("digits") << "640" << 640;
        QTest::newRow("blanks, digits, letters") << " \t 42px" << 42;
        QTest::newRow("letter first") << "x42" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("minus") << "-17" << -17;
        QTest::newRow("plus") << "+8" << 8;
        QTest::newRow("sign alone") << "-" << 0;
        QTest::newRow("stops at a blank") << "12 34" << 12;
        QTest::newRow("too large") << "99999999999" << std::numeric_limits<int32_t>::max();
        QTest::newRow("too small") << "-99999999999" << std::numeric_limits<int32_t>::min();
        QTest::newRow("digit at 99th character") << QString(98, ' ') + "5" << 5;
        QTest::newRow("digit at 100th character") << QString(99, ' ') + "5" << 0;
    }

    // Height from 1007 and width from 1008, each read as a decimal number.
    void requestNumbers() {
        QFETCH(QString, text);
        QFETCH(int, value);
        CConverterDlg dlg;
        ControlOf<QLineEdit>(dlg, IDC_HEIGHT)->setText(text);
        ControlOf<QLineEdit>(dlg, IDC_WIDTH)->setText("7");
        auto request = dlg.BuildRequest();
        QCOMPARE(request->settings.height, value);
        QCOMPARE(request->settings.width, 7);
        ControlOf<QLineEdit>(dlg, IDC_HEIGHT)->setText("7");
        ControlOf<QLineEdit>(dlg, IDC_WIDTH)->setText(text);
        request = dlg.BuildRequest();
        QCOMPARE(request->settings.width, value);
        QCOMPARE(request->settings.height, 7);
    }

    void requestFolders_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain") << "/tmp/pictures" << QByteArray("/tmp/pictures");
        QTest::newRow("non-ASCII")
            << QString::fromUtf8("/tmp/фото/été") << QByteArray("/tmp/фото/été");
        QTest::newRow("259 kept") << QString(259, 'a') << QByteArray(259, 'a');
        QTest::newRow("300 cut to 259") << QString(300, 'b') << QByteArray(259, 'b');
        // A two-byte character across the limit is dropped whole.
        QTest::newRow("cut before a split character")
            << QString(258, 'c') + QString::fromUtf8("é") << QByteArray(258, 'c');
    }

    void requestFolders() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        CConverterDlg dlg;
        ControlOf<QLineEdit>(dlg, IDC_SOURCE_FOLDER)->setText(text);
        ControlOf<QLineEdit>(dlg, IDC_RESULT_FOLDER)->setText("/r");
        auto request = dlg.BuildRequest();
        QCOMPARE(QByteArray(request->sourceFolder), bytes);
        QCOMPARE(QByteArray(request->resultFolder), QByteArray("/r"));
        // NUL-padded to the end.
        for (size_t i = size_t(bytes.size()); i < sizeof request->sourceFolder; ++i) {
            QCOMPARE(request->sourceFolder[i], '\0');
        }
    }

    void requestTargetType_data() {
        QTest::addColumn<int>("radio");
        QTest::addColumn<bool>("convertType");
        QTest::addColumn<QByteArray>("ext");
        for (bool convertType : {false, true}) {
            const char* suffix = convertType ? "checked" : "unchecked";
            QTest::addRow("bmp %s", suffix) << 1010 << convertType << QByteArray("bmp");
            QTest::addRow("jpeg %s", suffix) << 1011 << convertType << QByteArray("jpg");
            QTest::addRow("gif %s", suffix) << 1012 << convertType << QByteArray("gif");
            QTest::addRow("png %s", suffix) << 1013 << convertType << QByteArray("png");
        }
    }

    // The extension follows the radio group whether or not "Convert to type" is checked.
    void requestTargetType() {
        QFETCH(int, radio);
        QFETCH(bool, convertType);
        QFETCH(QByteArray, ext);
        CConverterDlg dlg;
        ControlOf<QRadioButton>(dlg, radio)->setChecked(true);
        ControlOf<QCheckBox>(dlg, IDC_CONVERT_TO_TYPE)->setChecked(convertType);
        const auto request = dlg.BuildRequest();
        const ConvertOptions& options = request->settings.options;
        QCOMPARE(options.convertType, convertType);
        QCOMPARE(QByteArray(options.targetExt, 3), ext);
        QCOMPARE(options.targetExt[3], '\0');
        QCOMPARE(options.targetExt[4], '\0');
    }

    // Each check box reaches its own field, and the fill colour is the current one.
    void requestFlags() {
        const struct {
            int id;
            bool ConvertSettings::*setting;
            bool ConvertOptions::*option;
        } rows[] = {
            {IDC_CONVERT_TO_SIZE, &ConvertSettings::resize, nullptr},
            {IDC_CONVERT_TO_TYPE, nullptr, &ConvertOptions::convertType},
            {IDC_CONVERT_NAMES, nullptr, &ConvertOptions::convertNames},
            {IDC_FILL_FREE_AREA, nullptr, &ConvertOptions::fillFreeArea},
        };
        for (const auto& row : rows) {
            CConverterDlg dlg;
            ControlOf<QCheckBox>(dlg, row.id)->setChecked(true);
            const auto request = dlg.BuildRequest();
            const ConvertSettings& s = request->settings;
            const int set = int(s.resize) + int(s.options.convertType) +
                            int(s.options.convertNames) + int(s.options.fillFreeArea);
            QCOMPARE(set, 1);
            QVERIFY(row.setting ? s.*row.setting : s.options.*row.option);
        }
        CConverterDlg dlg;
        g_fillColor = RGB(1, 2, 3);
        QCOMPARE(dlg.BuildRequest()->settings.fillColor, RGB(1, 2, 3));
    }

    // The swatch is the fill colour up to its shadow edge: no caption drawn on it.
    void swatchPaintsColour() {
        CConverterDlg dlg;
        auto* swatch = ControlOf<CColorSwatchButton>(dlg, IDC_CHOOSE_COLOR);
        dlg.SetColorChooser([](QWidget*) { return QColor(10, 200, 30); });
        swatch->click();
        QCOMPARE(g_fillColor, RGB(10, 200, 30));
        const QImage picture = swatch->grab().toImage();
        const QRect filled = QRect(QPoint(0, 0), picture.size()).adjusted(0, 0, -1, -1);
        for (int y = filled.top(); y <= filled.bottom(); ++y) {
            for (int x = filled.left(); x <= filled.right(); ++x) {
                QCOMPARE(QColor(picture.pixel(x, y)), QColor(10, 200, 30));
            }
        }
        QVERIFY(QColor(picture.pixel(picture.width() - 1, picture.height() / 2)) !=
                QColor(10, 200, 30));

        dlg.SetColorChooser([](QWidget*) { return QColor(); });  // cancelled
        swatch->click();
        QCOMPARE(g_fillColor, RGB(10, 200, 30));
    }

    // The folder chooser's answer replaces the edit's text; a cancel empties it.
    void browse() {
        CConverterDlg dlg;
        QStringList titles;
        QString answer = QString::fromUtf8("/home/user/фото");
        dlg.SetFolderChooser([&](QWidget* owner, const QString& title) {
            titles << title;
            return owner == &dlg ? answer : QString("wrong owner");
        });
        auto* source = ControlOf<QLineEdit>(dlg, IDC_SOURCE_FOLDER);
        auto* result = ControlOf<QLineEdit>(dlg, IDC_RESULT_FOLDER);
        source->setText("old");
        ControlOf<QPushButton>(dlg, IDC_BROWSE_SOURCE)->click();
        QCOMPARE(source->text(), answer);
        answer = "/";
        ControlOf<QPushButton>(dlg, IDC_BROWSE_RESULT)->click();
        QCOMPARE(result->text(), QString("/"));
        answer.clear();
        ControlOf<QPushButton>(dlg, IDC_BROWSE_SOURCE)->click();
        QVERIFY(source->text().isEmpty());
        QCOMPARE(titles, QStringList(3, "Choose a folder"));
    }

    // An empty folder text is named in a message box and no run starts.
    void emptyFolderRefused() {
        const struct {
            const char* source;
            const char* result;
            const char* named;
        } rows[] = {{"", "/tmp", "Source folder"}, {"/tmp", "", "Result folder"}};
        for (const auto& row : rows) {
            CConverterDlg dlg;
            dlg.show();
            ControlOf<QLineEdit>(dlg, IDC_SOURCE_FOLDER)->setText(row.source);
            ControlOf<QLineEdit>(dlg, IDC_RESULT_FOLDER)->setText(row.result);
            CBoxWatcher boxes;
            ControlOf<QPushButton>(dlg, IDOK)->click();
            QCOMPARE(boxes.seen.size(), size_t(1));
            QVERIFY(boxes.seen[0].text.contains(row.named));
            QVERIFY(!IsConversionRunning());
            QVERIFY(ControlOf<QLineEdit>(dlg, IDC_TOTAL)->text().isEmpty());
            QVERIFY(ControlOf<QPushButton>(dlg, IDOK)->isEnabled());
        }
    }

    // Break with no run sets the stop flag and enables Convert.
    void breakWhileIdle() {
        CConverterDlg dlg;
        g_stopRequested = false;
        ControlOf<QPushButton>(dlg, IDOK)->setEnabled(false);
        ControlOf<QPushButton>(dlg, IDC_BREAK)->click();
        QVERIFY(g_stopRequested);
        QVERIFY(ControlOf<QPushButton>(dlg, IDOK)->isEnabled());
    }

    // Escape and Close end the dialog when no run goes on.
    void closeWhileIdle() {
        for (bool escape : {true, false}) {
            CConverterDlg dlg;
            QVERIFY(ShowActive(dlg));
            if (escape) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else {
                ControlOf<QPushButton>(dlg, IDCANCEL)->click();
            }
            QVERIFY(!dlg.isVisible());
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
        }
    }
};

QTEST_MAIN(UiDialogTest)
#include "ui_dialog_test.moc"
