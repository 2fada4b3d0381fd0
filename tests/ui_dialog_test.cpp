// The dialog without a run: its controls, keyboard reach and first state, the
// request that Convert packs, the colour swatch, the two choosers, dropped
// folders, the "Error images" list, and the About box.
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/test_support.h"
#include "tests/ui_test_support.h"
#include "ui/color_swatch_button.h"
#include "ui/converter_dlg.h"
#include "ui/error_image_list.h"

namespace fs = std::filesystem;

namespace {

// Looks a control up by its id and casts it to the class the test needs; a base class will do, so
// the CFolderEdit fields are read as QLineEdit. The result is null when the id is unknown or the
// control has another class. The callers use the pointer at once, so a wrong id crashes the test
// instead of failing a check.
template <typename Widget>
Widget* ControlOf(const CConverterDlg& dlg, int id) {
    return qobject_cast<Widget*>(dlg.Control(id));
}

// QAbstractButton covers push buttons, check boxes, radio buttons and the swatch in one cast. A
// widget of another kind, such as the error list, gives a null string, and QString counts null and
// "" as equal. That is why controls() can compare row 1016 with an empty text.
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

// Stands in for the desktop: records the URLs it is asked to open.
class CUrlCatcher : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices finds this slot by its name, "Open", so renaming it means changing the
    // string in errorImagesCopyAndOpen() too. It appends, so a URL opened twice would show up
    // twice.
    void Open(const QUrl& url) { urls << url; }

public:
    QList<QUrl> urls;
};

}  // namespace

// Qt Test runs the private slots as tests and feeds a test from the slot of the same name ending
// in _data. The tests build their own dialogs, so widget state does not pass from one to the next.
// What they do share is the temporary folder, which is not changed after initTestCase(), and
// process-wide state: g_fillColor, g_stopRequested, the default locale, the clipboard. A test that
// depends on one of these has to set it first.
class UiDialogTest : public QObject {
    Q_OBJECT

    // A folder "pictures" holding a file "a.bmp".
    std::unique_ptr<testing_support::TempDir> m_temp;
    // The path of m_temp as the text a user would type. It is set in initTestCase(), which runs
    // before the _data slots, so dropFolder_data() can already build its rows from it.
    QString m_root;

private slots:
    void initTestCase() {
        m_temp = std::make_unique<testing_support::TempDir>();
        m_root = QFile::decodeName(QByteArray::fromStdString(m_temp->path().string()));
        fs::create_directories(m_temp->path() / "pictures");
        // One zero byte is enough: the tests need "a.bmp" to exist as a regular file and do not
        // decode it.
        testing_support::WriteBytes((m_temp->path() / "pictures" / "a.bmp").string(), {0});
    }

    void cleanupTestCase() { m_temp.reset(); }

    // Runs before each test and each data row. The fill colour is global and outlives the dialogs,
    // and colourChooser() and requestFlags() change it; without this reset, the white that
    // colourChooser() expects first would depend on the order of the tests.
    void init() { g_fillColor = RGB(255, 255, 255); }

    // One row per control with an id. An empty text means no caption for a button, an empty field
    // for a line edit, and nothing to read for the list.
    void controls_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("className");
        QTest::addColumn<QString>("text");
        const struct {
            int id;
            const char* className;
            const char* text;
        } rows[] = {
            {1000, "CFolderEdit", ""},
            {1001, "CFolderEdit", ""},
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
            {1016, "CErrorImageList", ""},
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
            // The id becomes the row's name, so a failure report says which control it is about.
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
        // className() gives the exact class, where a cast would also accept a subclass. A plain
        // QLineEdit in place of a CFolderEdit therefore fails here.
        QCOMPARE(QByteArray(control->metaObject()->className()), className);
        // focusChain() identifies the focused widget by this same property, so it has to agree
        // with the id that Control() takes.
        QCOMPARE(control->property("controlId").toInt(), id);
        QCOMPARE(TextOf(control), text);
        // contains() without its "proper" argument accepts touching edges, so a control may lie
        // flush with the dialog's border.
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
            // These labels have no id, so the object name is the handle for finding them; renaming
            // a label breaks the lookup even if its caption stays.
            auto* label = dlg.findChild<QLabel*>(row.name);
            QVERIFY2(label != nullptr, row.name);
            QCOMPARE(label->text(), QString(row.text));
        }
        // The last entry is a group box with an empty title. The check is for presence alone: the
        // order does not matter, and group boxes beyond these six would pass.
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
            // A label without text, such as one that shows a picture, is left out, because its
            // size hint says nothing about a caption. findChildren() goes down through all levels
            // and also returns hidden widgets, so captions in a hidden group are measured as well.
            if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget) ||
                (qobject_cast<QLabel*>(widget) && !TextOf(widget).isEmpty())) {
                QVERIFY2(widget->sizeHint().width() <= widget->width(),
                         qPrintable(widget->objectName()));
            }
        }
    }

    void initialState() {
        CConverterDlg dlg;
        // The dialog has to be the active window before focus is examined, since
        // QApplication::focusWidget() is null while no window of the program has the keyboard
        // focus.
        QVERIFY(ShowActive(dlg));
        QCOMPARE(dlg.windowTitle(), QString("Image converter"));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        QVERIFY(!dlg.windowIcon().isNull());
        QCOMPARE(QApplication::focusWidget(), dlg.Control(IDC_SOURCE_FOLDER));
        for (int id : {1000, 1001, 1007, 1008, 1019, 1020, 1021, 1022}) {
            QVERIFY(ControlOf<QLineEdit>(dlg, id)->text().isEmpty());
        }
        // These four fields are output: read-only, and blank instead of "0" until there is
        // something to show.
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
        // Being the default button is what lets Enter, pressed in another control, start a
        // conversion.
        QVERIFY(convert->isDefault());
    }

    // Tab walks every control in the layout's order and wraps round; Shift+Tab
    // walks back. The radio group is one stop, at its checked button.
    void focusChain() {
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        // 1100 is "More options", in "Misc"; its hidden group is passed by.
        const QList<int> forward = {1002, 1001, 1005, 1006, 1007, 1008, 1024, 1025, 1009,
                                    1010, 1017, 1100, 1016, 1,    1018, 2,    1000};
        QList<int> walked;
        for (qsizetype i = 0; i < forward.size(); ++i) {
            // The key goes to whichever widget has the focus now, so each step starts where the
            // last one ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->property("controlId").toInt();
        }
        QCOMPARE(walked, forward);
        walked.clear();
        for (qsizetype i = 0; i < forward.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            walked << QApplication::focusWidget()->property("controlId").toInt();
        }
        // Going back from 1000, the first stop is 2. Reversed, the forward list reads 1000, 2,
        // 1018, ..., 1002; skipping its first entry gives 2, 1018, ..., 1002, and the 1000
        // appended next closes the circle.
        QList<int> backward(forward.rbegin() + 1, forward.rend());
        backward << 1000;
        QCOMPARE(walked, backward);
    }

    // Arrow keys move the choice within the group, and the tab stop with it.
    void radioGroupArrows() {
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        dlg.Control(IDC_TYPE_BMP)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), dlg.Control(IDC_TYPE_JPEG));
        QVERIFY(ControlOf<QRadioButton>(dlg, IDC_TYPE_JPEG)->isChecked());
        // Right leads from jpeg straight to png and not to gif, so the arrows follow the places of
        // the buttons on screen and not the order in which controls_data() lists them.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), dlg.Control(IDC_TYPE_PNG));
        QVERIFY(ControlOf<QRadioButton>(dlg, IDC_TYPE_PNG)->isChecked());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg.Control(IDC_CONVERT_NAMES));
        // Coming back into the group has to land on png, the button now checked, and not on bmp,
        // where the test began. One more step back leaves the group altogether, as the group is a
        // single stop.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), dlg.Control(IDC_TYPE_PNG));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), dlg.Control(IDC_CONVERT_TO_TYPE));
    }

    // Space toggles a check box and presses a button.
    void spaceKey() {
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        int browsed = 0;
        // The replacement chooser counts its calls and answers with a null string, which the
        // dialog treats as a cancel. It also keeps a real folder dialog from opening, which would
        // wait for a user.
        dlg.SetFolderChooser([&](QWidget*, const QString&, const QString&) {
            ++browsed;
            return QString();
        });
        dlg.Control(IDC_CONVERT_TO_SIZE)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(ControlOf<QCheckBox>(dlg, IDC_CONVERT_TO_SIZE)->isChecked());
        dlg.Control(IDC_BROWSE_RESULT)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(browsed, 1);
    }

    // The rule behind the rows: skip leading blanks and tabs, take one optional sign, then read
    // digits up to the first other character. No digits give 0. " \t 42px" thus becomes 42, and
    // "12 34" becomes 12.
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
        // Eleven nines exceed 32 bits. The value stops at the limit, 2147483647, and does not wrap
        // round; the row below does the same at the negative end.
        QTest::newRow("too large") << "99999999999" << std::numeric_limits<int32_t>::max();
        QTest::newRow("too small") << "-99999999999" << std::numeric_limits<int32_t>::min();
        // At most 99 characters of the field are read. After 98 blanks the 5 is character 99 and
        // counts; after 99 blanks it is character 100 and is cut off, which leaves blanks and so
        // 0.
        QTest::newRow("digit at 99th character") << QString(98, ' ') + "5" << 5;
        QTest::newRow("digit at 100th character") << QString(99, ' ') + "5" << 0;
    }

    // Height from 1007 and width from 1008, each read as a decimal number.
    void requestNumbers() {
        // The text goes through one field while the other holds 7, then the two change places, so
        // a mix-up of height and width would show. BuildRequest() accepts values such as 0 and -17
        // without complaint; refusing them is left to the checks that run when Convert is pressed.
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
        QTest::addColumn<QByteArray>("bytes");  // null: refused
        // The working folder is taken as bytes, because the limit on a folder counts encoded bytes
        // and not characters; a Cyrillic letter takes two in UTF-8.
        const QByteArray cwd = QFile::encodeName(QDir::currentPath());
        QTest::newRow("absolute") << "/tmp/pictures" << QByteArray("/tmp/pictures");
        QTest::newRow("relative") << "pictures/2024" << cwd + "/pictures/2024";
        QTest::newRow("trailing slashes trimmed")
            << "/tmp/pictures//" << QByteArray("/tmp/pictures");
        // The root is the exception to the trimming above: without its slash nothing would be
        // left.
        QTest::newRow("root kept") << "/" << QByteArray("/");
        QTest::newRow("non-ASCII")
            << QString::fromUtf8("/tmp/фото/été") << QByteArray("/tmp/фото/été");
        // The slash and 4094 letters make 4095 bytes, the longest folder accepted. One letter
        // more, in the next row, is refused outright and not cut short.
        QTest::newRow("4095 bytes kept whole")
            << "/" + QString(4094, 'a') << "/" + QByteArray(4094, 'a');
        QTest::newRow("4096 bytes refused") << "/" + QString(4095, 'b') << QByteArray();
        // The typed text is within the limit, but the length that counts is that of the absolute
        // path: cwd.size() + 1 for the slash + (4095 - cwd.size()) = 4096, whatever the working
        // folder is.
        QTest::newRow("4096 bytes once made absolute")
            << QString(4095 - cwd.size(), 'c') << QByteArray();
    }

    // Folders reach the request whole and absolute.
    void requestFolders() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        CConverterDlg dlg;
        ControlOf<QLineEdit>(dlg, IDC_SOURCE_FOLDER)->setText(text);
        ControlOf<QLineEdit>(dlg, IDC_RESULT_FOLDER)->setText("/r");
        auto request = dlg.BuildRequest();
        // isNull() and not isEmpty(), since the null array is the marker for a refusal. A refused
        // folder yields no request at all, so there is nothing further to compare.
        if (bytes.isNull()) {
            QVERIFY(request == nullptr);
            return;
        }
        QVERIFY(request != nullptr);
        QCOMPARE(QByteArray(request->sourceFolder), bytes);
        QCOMPARE(QByteArray(request->resultFolder), QByteArray("/r"));
    }

    void requestTargetType_data() {
        QTest::addColumn<int>("radio");
        QTest::addColumn<bool>("convertType");
        QTest::addColumn<QByteArray>("ext");
        // Four types, each with the box checked and unchecked, make eight rows. The jpeg button
        // yields "jpg", so all the extensions have three letters.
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
        // A reference into the request, so the request has to stay alive as long as the options
        // are read.
        const ConvertOptions& options = request->settings.options;
        QCOMPARE(options.convertType, convertType);
        // The extension is compared by its three letters, and then the two places after it have to
        // be zero, so no leftovers follow the text.
        QCOMPARE(QByteArray(options.targetExt, 3), ext);
        QCOMPARE(options.targetExt[3], '\0');
        QCOMPARE(options.targetExt[4], '\0');
    }

    // Each check box reaches its own field, and the fill colour is the current one.
    void requestFlags() {
        // In a row one of the two member pointers is set and the other is null, because "resize"
        // lives in ConvertSettings while the other three flags live in the ConvertOptions inside
        // it.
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
            // The sum shows that one box sets one flag and no more; the check after it shows that
            // it is the right flag. For IDC_CONVERT_NAMES that is 0 + 0 + 1 + 0 = 1, with
            // convertNames true.
            const int set = int(s.resize) + int(s.options.convertType) +
                            int(s.options.convertNames) + int(s.options.fillFreeArea);
            QCOMPARE(set, 1);
            QVERIFY(row.setting ? s.*row.setting : s.options.*row.option);
        }
        CConverterDlg dlg;
        // The colour changes after the dialog is built and still arrives, so BuildRequest() reads
        // the global when it is called and not a copy made at construction.
        g_fillColor = RGB(1, 2, 3);
        QCOMPARE(dlg.BuildRequest()->settings.fillColor, RGB(1, 2, 3));
    }

    // The swatch is the fill colour up to its shadow edge: no caption drawn on
    // it. The chooser opens at the current fill colour; a cancel changes nothing.
    void colourChooser() {
        CConverterDlg dlg;
        auto* swatch = ControlOf<CColorSwatchButton>(dlg, IDC_CHOOSE_COLOR);
        QList<QColor> starts;
        QColor answer(10, 200, 30);
        // The chooser captures "answer" by reference, so the test can turn the next answer into a
        // cancel later on. An invalid QColor means cancelled; a wrong owner gets one too, and the
        // comparison after the first click then fails.
        dlg.SetColorChooser([&](QWidget* owner, const QColor& initial) {
            starts << initial;
            return owner == &dlg ? answer : QColor();
        });
        swatch->click();
        QCOMPARE(g_fillColor, RGB(10, 200, 30));
        // grab() paints the button into a picture even though the dialog was never shown.
        const QImage picture = swatch->grab().toImage();
        // Leaves out the last column and the last row, where the shadow edge is drawn. A picture
        // of 50 by 14 pixels, for example, would be checked for x from 0 to 48 and y from 0 to 12.
        const QRect filled = QRect(QPoint(0, 0), picture.size()).adjusted(0, 0, -1, -1);
        for (int y = filled.top(); y <= filled.bottom(); ++y) {
            for (int x = filled.left(); x <= filled.right(); ++x) {
                QCOMPARE(QColor(picture.pixel(x, y)), QColor(10, 200, 30));
            }
        }
        // The right-hand column, at half height, has to differ from the fill; otherwise the edge
        // would be missing.
        QVERIFY(QColor(picture.pixel(picture.width() - 1, picture.height() / 2)) !=
                QColor(10, 200, 30));

        answer = QColor();  // cancelled
        swatch->click();
        QCOMPARE(g_fillColor, RGB(10, 200, 30));
        // The first opening starts at the white set by init(), the second at the colour chosen by
        // the first.
        QCOMPARE(starts, QList<QColor>({Qt::white, QColor(10, 200, 30)}));
    }

    void browse_data() {
        QTest::addColumn<QString>("text");   // "@" stands for a temporary folder
        QTest::addColumn<QString>("start");  // where the browser opens
        // An empty field passes an empty start folder on; it is not turned into the working
        // folder, as the relative path further down is.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("existing folder") << "@/pictures"
                                         << "@/pictures";
        // Two levels are missing, so the search climbs twice, from "deeper" to "new" to
        // "pictures".
        QTest::newRow("missing folders") << "@/pictures/new/deeper"
                                         << "@/pictures";
        QTest::newRow("a file") << "@/pictures/a.bmp"
                                << "@/pictures";
        // A relative path is first resolved against the working folder. Neither of its parts
        // exists there, so the climb ends at the working folder itself.
        QTest::newRow("relative") << "no-such-folder/x" << QDir::currentPath();
        QTest::newRow("nothing below the root") << "/no-such-folder/x"
                                                << "/";
    }

    // The browser opens at the field's folder or its nearest existing parent.
    // Its answer replaces the field's text; a cancel leaves the text alone.
    void browse() {
        QFETCH(QString, text);
        QFETCH(QString, start);
        text.replace('@', m_root);
        start.replace('@', m_root);
        for (const int id : {IDC_SOURCE_FOLDER, IDC_RESULT_FOLDER}) {
            CConverterDlg dlg;
            QStringList seen;
            QString answer;
            dlg.SetFolderChooser(
                [&](QWidget* owner, const QString& title, const QString& startFolder) {
                    // A wrong owner is recorded in place of the title, so the one comparison of
                    // "seen" covers owner, title and start folder.
                    seen << (owner == &dlg ? title : "wrong owner") << startFolder;
                    return answer;
                });
            auto* field = ControlOf<QLineEdit>(dlg, id);
            auto* button = ControlOf<QPushButton>(
                dlg, id == IDC_SOURCE_FOLDER ? IDC_BROWSE_SOURCE : IDC_BROWSE_RESULT);
            field->setText(text);
            button->click();
            // Compared after the first click, when "seen" holds one pair. The second click adds
            // another pair, which is not examined.
            QCOMPARE(seen, QStringList({"Choose a folder", start}));
            QCOMPARE(field->text(), text);  // cancelled
            // The lambda refers to this variable, so the next click returns the new folder. The
            // text is taken over as it is; the test does not create that folder.
            answer = QString::fromUtf8("/home/user/фото");
            button->click();
            QCOMPARE(field->text(), answer);
        }
    }

    void dropFolder_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("filled");  // empty: the drop is refused
        QTest::newRow("folder") << QList<QUrl>{QUrl::fromLocalFile(m_root + "/pictures")}
                                << m_root + "/pictures";
        QTest::newRow("file: its folder")
            << QList<QUrl>{QUrl::fromLocalFile(m_root + "/pictures/a.bmp")} << m_root + "/pictures";
        // With several items the first decides; the root that follows it is ignored.
        QTest::newRow("first of several")
            << QList<QUrl>{QUrl::fromLocalFile(m_root), QUrl::fromLocalFile("/")} << m_root;
        QTest::newRow("missing file")
            << QList<QUrl>{QUrl::fromLocalFile(m_root + "/none.bmp")} << QString();
        // An address that is not a local file has no folder to offer and is refused.
        QTest::newRow("web address")
            << QList<QUrl>{QUrl("https://example.org/pictures")} << QString();
    }

    // A folder dragged from a file manager fills the field it is dropped on.
    void dropFolder() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, filled);
        for (const int id : {IDC_SOURCE_FOLDER, IDC_RESULT_FOLDER}) {
            CConverterDlg dlg;
            QVERIFY(ShowActive(dlg));
            auto* field = ControlOf<QLineEdit>(dlg, id);
            // The old text serves both outcomes: a refused drop has to leave it, and an accepted
            // one has to replace it. A plain QLineEdit would insert dropped text into it.
            field->setText("before");
            QMimeData mime;
            mime.setUrls(urls);
            const QPointF at = field->rect().center();
            // The events are built by hand and sent straight to the field, so no real drag is
            // needed. They keep a pointer to "mime", which therefore has to outlive them.
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &mime,
                                  Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(field, &enter);
            QCOMPARE(enter.isAccepted(), !filled.isEmpty());
            // Qt delivers a drop only where the drag was accepted, so a refused row ends here
            // without a drop event.
            if (filled.isEmpty()) {
                QCOMPARE(field->text(), QString("before"));
                continue;
            }
            QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton,
                            Qt::NoModifier);
            QApplication::sendEvent(field, &drop);
            QVERIFY(drop.isAccepted());
            QCOMPARE(field->text(), filled);
        }
    }

    // Sorted by the locale, case aside; an entry fits the list's width (the
    // view elides its middle) and its tooltip tells the whole path and why.
    void errorImages() {
        // The order of the list depends on the default locale, so it is fixed before anything is
        // added. It stays in force for the tests that run after this one.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        CConverterDlg dlg;
        // The dialog has to be laid out before the widths below mean anything.
        dlg.show();
        auto* list = ControlOf<CErrorImageList>(dlg, IDC_ERROR_IMAGES);
        // 3 + 40 + 1 + 40 + 9 = 93 characters, meant to be wider than the list; the test confirms
        // this further down before relying on it.
        const QString longPath = "/x/" + QString(40, 'd') + "/" + QString(40, 'e') + "/last.bmp";
        for (const char* path : {"/b/Zeta.bmp", "/a/f.bmp", "/a/Beta.bmp", "/a/alpha.bmp"}) {
            list->AddErrorImage(path, "");
        }
        list->AddErrorImage(QString::fromUtf8("/a/éclair.bmp"), "not a BMP file");
        list->AddErrorImage(longPath, "truncated");
        QStringList items;
        for (int i = 0; i < list->count(); ++i) {
            items << list->item(i)->text();
        }
        // Plain code order would put "Beta" before "alpha" and "éclair" after "f.bmp"; the
        // locale's order puts é with e and ignores case. Items are inserted in place, since the
        // paths were added in another order.
        QCOMPARE(items,
                 QStringList({"/a/alpha.bmp", "/a/Beta.bmp", QString::fromUtf8("/a/éclair.bmp"),
                              "/a/f.bmp", "/b/Zeta.bmp", longPath}));
        // With no reason given, the tooltip is the path alone, without a trailing line break.
        QCOMPARE(list->item(0)->toolTip(), QString("/a/alpha.bmp"));
        QCOMPARE(list->item(2)->toolTip(), QString::fromUtf8("/a/éclair.bmp\nnot a BMP file"));
        QCOMPARE(list->item(5)->toolTip(), longPath + "\ntruncated");
        QVERIFY(list->fontMetrics().horizontalAdvance(longPath) > list->viewport()->width());
        // The row of the long path ends within the view, so there is no need to scroll sideways.
        // With the middle elided, the start of the path and the file name stay readable.
        QVERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(5))));
        QCOMPARE(list->textElideMode(), Qt::ElideMiddle);
    }

    // Ctrl+C copies the selected paths; the context menu copies one path or
    // opens the folder that holds it.
    void errorImagesCopyAndOpen() {
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        auto* list = ControlOf<CErrorImageList>(dlg, IDC_ERROR_IMAGES);
        for (const char* path : {"/p/one.bmp", "/p/q/two.bmp", "/p/three.bmp"}) {
            list->AddErrorImage(path, "");
        }
        list->setFocus();
        // The paths were added in sorted order, so rows 0, 1 and 2 match the loop above. Selecting
        // 0 and 2 leaves a gap, which shows that the copy takes the selection and not a range.
        list->item(0)->setSelected(true);
        list->item(2)->setSelected(true);
        QTest::keySequence(list, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("/p/one.bmp\n/p/three.bmp"));

        CUrlCatcher opened;
        // Sends "file" URLs to the catcher instead of a real file manager. The handler is global,
        // so it is removed again below, while the catcher still exists.
        QDesktopServices::setUrlHandler("file", &opened, "Open");
        const QRect second = list->visualItemRect(list->item(1));  // "/p/q/two.bmp"
        for (const char* action : {"Copy path", "Open containing folder"}) {
            // The menu keeps sendEvent() from returning until it is closed, so the code that works
            // it has to be queued first. The timer fires inside the menu's own event loop, picks
            // the entry by its text and closes the menu, which lets the test go on.
            QTimer::singleShot(0, [action] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu != nullptr);
                for (QAction* entry : menu->actions()) {
                    if (entry->text() == action) {
                        entry->trigger();
                    }
                }
                menu->close();
            });
            // The event points at row 1, which is not selected. The path copied below is that
            // row's, so the menu acts on the item under the pointer and not on the selection.
            QContextMenuEvent event(QContextMenuEvent::Mouse, second.center(),
                                    list->viewport()->mapToGlobal(second.center()));
            QApplication::sendEvent(list->viewport(), &event);
        }
        QDesktopServices::unsetUrlHandler("file");
        // Still the path from the first menu, so opening the folder leaves the clipboard alone.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("/p/q/two.bmp"));
        QCOMPARE(opened.urls, QList<QUrl>({QUrl::fromLocalFile("/p/q")}));
    }

    // F1 and the dialog's own menu, on a free area, both open the About box:
    // the name, the project's version and the licence.
    void aboutBox() {
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        CBoxWatcher boxes;
        // The key is sent to a field and not to the dialog, so this also shows that F1 gets
        // through from a child control.
        QTest::keyClick(ControlOf<QLineEdit>(dlg, IDC_HEIGHT), Qt::Key_F1);
        QCOMPARE(boxes.seen.size(), size_t(1));
        // Queued before the event for the same reason as in errorImagesCopyAndOpen(): the menu
        // blocks until it is closed. The single entry tells the dialog's menu from the editing
        // menu of a text field.
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            QCOMPARE(menu->actions().size(), 1);
            QCOMPARE(menu->actions()[0]->text(), QString("About Image converter..."));
            menu->actions()[0]->trigger();
            menu->close();
        });
        auto* freeArea = dlg.findChild<QGroupBox*>("miscGroup");
        // The event goes to a group box. A widget that does not handle a context menu event passes
        // it to its parent, and that is how it reaches the dialog.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4),
                                freeArea->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(freeArea, &event);
        QCOMPARE(boxes.seen.size(), size_t(2));
        for (const SeenBox& box : boxes.seen) {
            QCOMPARE(box.caption, QString("About Image converter"));
            QVERIFY2(box.text.startsWith("Image converter " IMGCONV_PROJECT_VERSION
                                         "\n\nCopyright (C) "),
                     qPrintable(box.text));
            QVERIFY(box.text.contains("\nLicense GPLv3+: GNU GPL version 3 or later"));
            QVERIFY(box.text.endsWith("There is NO WARRANTY, to the extent permitted by law."));
        }
    }

    // Break with no run sets the stop flag and enables Convert.
    void breakWhileIdle() {
        CConverterDlg dlg;
        // The flag is global, so it is cleared first; a value left by another test would otherwise
        // satisfy the check. Convert is disabled by hand for the same reason: it starts out
        // enabled, and the change has to be visible.
        g_stopRequested = false;
        ControlOf<QPushButton>(dlg, IDOK)->setEnabled(false);
        ControlOf<QPushButton>(dlg, IDC_BREAK)->click();
        QVERIFY(g_stopRequested);
        QVERIFY(ControlOf<QPushButton>(dlg, IDOK)->isEnabled());
    }

    // Escape and Close end the dialog when no run goes on.
    void closeWhileIdle() {
        // Closing ends a dialog, so each way of closing gets a new one. Both ways have to give the
        // same result, Rejected.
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

// Supplies main() with a QApplication. The .moc file included after it is needed because the
// Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(UiDialogTest)
#include "ui_dialog_test.moc"
