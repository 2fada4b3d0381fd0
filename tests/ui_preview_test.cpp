// "Photo settings", the tooltips and the preview: the preset sets exactly
// what -P sets and stays changeable; tooltips are the options' help; the
// preview's bytes are the run's result for the same settings and follow a
// change of them.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <functional>

#include "cli/command_line.h"
#include "convert/option_table.h"
#include "tests/support/test_support.h"
#include "tests/ui_test_support.h"
#include "ui/converter_dlg.h"
#include "ui/preview_window.h"

namespace fs = std::filesystem;

namespace {

// The widget type has to match the id: qobject_cast gives null on a mismatch, and the tests use
// the result without a check.
template <typename Widget>
Widget* ControlOf(const CConverterDlg& dlg, int id) {
    return qobject_cast<Widget*>(dlg.Control(id));
}

// Goes through the path's raw bytes, so a name in the file system's encoding reaches the dialog's
// edits as the same path.
QString FromPath(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// Every row's read-back words: the settings as options say them.
QStringList Words(const OptionValues& values) {
    QStringList list;
    for (const std::string& word : ReadBackOptions(values)) {
        list << QString::fromStdString(word);
    }
    return list;
}

// imgconv's settings for the options, read back as words.
QStringList Parsed(const QStringList& options, const fs::path& source, const fs::path& result) {
    // Stands in argv[0], the program name's place, so the options start at index 1.
    std::vector<std::string> texts{"imgconv"};
    for (const QString& option : options) {
        texts.push_back(option.toStdString());
    }
    // The two folders follow the options as the positional arguments.
    texts.insert(texts.end(), {source.string(), result.string()});
    std::vector<char*> argv;
    // The pointers lead into the strings' own buffers, so `texts` must be complete before this
    // loop: a later push_back could move the strings and leave the pointers dangling.
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    // Ends the array as main's argv ends; the count passed below is texts.size(), which leaves
    // this null out.
    argv.push_back(nullptr);
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(int(texts.size()), argv.data(), &line, &error)) {
        // A parse error comes back as a single word, so the caller's comparison fails and prints
        // the message.
        return {QString::fromStdString("<" + error + ">")};
    }
    return Words(line);
}

// Copies only the settings out of the dialog's request; whatever else OptionValues holds keeps its
// default.
QStringList DialogWords(const CConverterDlg& dlg) {
    const auto request = dlg.BuildRequest();
    OptionValues values;
    values.settings = request->settings;
    return Words(values);
}

using Setup = std::function<void(CConverterDlg&)>;

}  // namespace

// Lets QVariant carry a Setup, which addColumn and QFETCH need. It must stand at global scope,
// ahead of the first use in the class.
Q_DECLARE_METATYPE(Setup)

class UiPreviewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing_support::TempDir> m_temp;
    fs::path m_source;
    // Only a path at first: init() creates the source folder but not this one.
    fs::path m_result;

private slots:
    // Runs before every test function and every data row, so each starts with empty folders. The
    // fill color is a global and would otherwise carry over from one test to the next.
    void init() {
        m_temp = std::make_unique<testing_support::TempDir>();
        m_source = m_temp->path() / "source";
        m_result = m_temp->path() / "result";
        fs::create_directories(m_source);
        g_fillColor = RGB(255, 255, 255);
    }

    void cleanup() {
        // Waits, handling events, until no run is left, because removing the folder under a
        // working run would take its files away.
        QTRY_VERIFY(!IsConversionRunning());
        m_temp.reset();
    }

    // `before` acts ahead of the preset's click and `after` behind it; the place of -P among the
    // options mirrors that, since a later option overrides an earlier one.
    void preset_data() {
        QTest::addColumn<Setup>("before");
        QTest::addColumn<Setup>("after");
        QTest::addColumn<QStringList>("options");  // imgconv's for the same settings
        const Setup none = [](CConverterDlg&) {};
        const Setup size = [](CConverterDlg& dlg) {
            ControlOf<QCheckBox>(dlg, IDC_CONVERT_TO_SIZE)->setChecked(true);
            // Height 80 and width 100 match "100x80", which names the width first.
            ControlOf<QLineEdit>(dlg, IDC_HEIGHT)->setText("80");
            ControlOf<QLineEdit>(dlg, IDC_WIDTH)->setText("100");
        };
        QTest::newRow("alone") << none << none << QStringList{"-P"};
        QTest::newRow("sized") << size << none << QStringList{"-s", "100x80", "-P"};
        // The 30 is set ahead of the preset on both sides, so both must end with the preset's
        // quality.
        QTest::newRow("overrides the quality") << Setup([](CConverterDlg& dlg) {
            ControlOf<QLineEdit>(dlg, IDC_QUALITY)->setText("30");
        }) << none << QStringList{"--quality=30", "-P"};
        QTest::newRow("keeps the rest") << Setup([](CConverterDlg& dlg) {
            ControlOf<QCheckBox>(dlg, IDC_TO_SRGB)->setChecked(true);
            ControlOf<QCheckBox>(dlg, IDC_CONVERT_TO_TYPE)->setChecked(true);
            ControlOf<QComboBox>(dlg, IDC_OTHER_TYPE)->setCurrentIndex(1);
        }) << none << QStringList{"--to-srgb", "-t", "webp", "-P"};
        // Each value set here replaces one the preset has just set: fit index 0 answers to
        // --fit=down, and the cleared background box to --background=none.
        QTest::newRow("changed after it") << size << Setup([](CConverterDlg& dlg) {
            ControlOf<QLineEdit>(dlg, IDC_QUALITY)->setText("92");
            ControlOf<QComboBox>(dlg, IDC_FIT)->setCurrentIndex(0);
            ControlOf<QCheckBox>(dlg, IDC_BACKGROUND)->setChecked(false);
        }) << QStringList{"-s", "100x80", "-P", "--quality=92", "--fit=down", "--background=none"};
    }

    // The preset's settings are imgconv's for -P in the same place, and the
    // controls show them.
    void preset() {
        QFETCH(Setup, before);
        QFETCH(Setup, after);
        QFETCH(QStringList, options);
        CConverterDlg dlg;
        ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->click();
        before(dlg);
        ControlOf<QPushButton>(dlg, IDC_PHOTO_SETTINGS)->click();
        // Checked before `after` runs, since a row that writes the quality itself would hide a
        // preset that left it empty.
        QCOMPARE(ControlOf<QLineEdit>(dlg, IDC_QUALITY)->text().isEmpty(), false);
        after(dlg);
        QCOMPARE(DialogWords(dlg), Parsed(options, m_source, m_result));
    }

    // The preset's visible marks, each set by -P's row.
    void presetShowsItsSettings() {
        CConverterDlg dlg;
        ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->click();
        ControlOf<QPushButton>(dlg, IDC_PHOTO_SETTINGS)->click();
        for (const int id : {IDC_AUTO_ORIENT, IDC_KEEP_METADATA, IDC_SHRINK_ONLY, IDC_BACKGROUND}) {
            QVERIFY(ControlOf<QCheckBox>(dlg, id)->isChecked());
        }
        QCOMPARE(ControlOf<QLineEdit>(dlg, IDC_QUALITY)->text(), QString("85"));
        QCOMPARE(ControlOf<QComboBox>(dlg, IDC_RESAMPLING)->currentText(), QString("Smooth"));
        QCOMPARE(ControlOf<QComboBox>(dlg, IDC_FIT)->currentText(), QString("Exact"));
        // Not part of the preset, so it stays at the dialog's default.
        QVERIFY(!ControlOf<QCheckBox>(dlg, IDC_TO_SRGB)->isChecked());
    }

    // The dialog's own controls that an option matches carry its help.
    void tooltipsFromHelp() {
        CConverterDlg dlg;
        const struct {
            int id;
            const char* option;
        } matches[] = {
            {IDC_CONVERT_TO_SIZE, "size"}, {IDC_WIDTH, "size"},    {IDC_FILL_FREE_AREA, "fill"},
            {IDC_CONVERT_TO_TYPE, "type"}, {IDC_TYPE_PNG, "type"}, {IDC_CONVERT_NAMES, "number"},
            {IDC_PHOTO_SETTINGS, "photo"}, {IDC_FIT, "fit"},       {IDC_NAME_PATTERN, "name"}};
        for (const auto& match : matches) {
            // The help may span several lines, while the tooltip has it on one. Each option name
            // above must exist, as FindOption's result is dereferenced directly.
            QCOMPARE(
                dlg.Control(match.id)->toolTip(),
                QString::fromStdString(OptionHelp(*FindOption(match.option))).replace('\n', ' '));
        }
    }

    // The preview is the run's result byte for byte, and follows a change.
    void previewIsTheRunsResult() {
        // Both files hold the same image, so the size and bytes expected below hold for either.
        CRasterImage image;
        testing_support::FillPattern(image, 300, 200, 24);
        QVERIFY(image.Save((m_source / "b.bmp").c_str(), FORMAT_BMP));
        QVERIFY(image.Save((m_source / "a.bmp").c_str(), FORMAT_BMP));
        CConverterDlg dlg;
        ControlOf<QLineEdit>(dlg, IDC_SOURCE_FOLDER)->setText(FromPath(m_source));
        ControlOf<QLineEdit>(dlg, IDC_RESULT_FOLDER)->setText(FromPath(m_result));
        ControlOf<QCheckBox>(dlg, IDC_CONVERT_TO_SIZE)->setChecked(true);
        ControlOf<QLineEdit>(dlg, IDC_HEIGHT)->setText("70");
        ControlOf<QLineEdit>(dlg, IDC_WIDTH)->setText("70");
        ControlOf<QCheckBox>(dlg, IDC_CONVERT_TO_TYPE)->setChecked(true);
        ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->click();
        ControlOf<QPushButton>(dlg, IDC_PHOTO_SETTINGS)->click();
        ControlOf<QPushButton>(dlg, IDC_PREVIEW)->click();
        auto* preview = dlg.findChild<CPreviewWindow*>();
        QVERIFY(preview != nullptr);
        // Attached before events are handled again; wait() counts only a signal that arrives while
        // it waits.
        QSignalSpy shown(preview, &CPreviewWindow::previewShown);
        QVERIFY(shown.wait(20000));
        QVERIFY2(preview->Shown().valid, preview->Shown().reason.c_str());
        QCOMPARE(preview->Shown().resultSize.width, 70);
        QCOMPARE(preview->Shown().resultSize.height, 47);  // 46.67 rounded, -P fits exactly
        // A copy, because Shown() is read again after the settings change.
        const std::vector<char> first = preview->Shown().bytes;

        // No event is handled between these two changes, so the one preview awaited next is
        // expected to reflect both; the extension check confirms the type.
        ControlOf<QLineEdit>(dlg, IDC_QUALITY)->setText("20");
        ControlOf<QRadioButton>(dlg, IDC_TYPE_JPEG)->setChecked(true);
        QVERIFY(shown.wait(20000));
        QVERIFY(preview->Shown().bytes != first);
        QCOMPARE(preview->Shown().extension, std::string("jpg"));

        // Must exist before the click, so that the run's closing box is recorded.
        CBoxWatcher boxes;
        ControlOf<QPushButton>(dlg, IDOK)->click();
        // The closing box marks the end of the run; a.jpg is read only after it.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 20000);
        const std::vector<uint8_t> written =
            testing_support::ReadBytes((m_result / "a.jpg").string());
        const std::vector<char>& bytes = preview->Shown().bytes;
        // The preview holds char and the file reader gives uint8_t, so the bytes are converted to
        // one type before comparing.
        QCOMPARE(std::vector<uint8_t>(bytes.begin(), bytes.end()), written);
    }
};

// A class with Q_OBJECT in a .cpp file needs its generated moc code included here, after the class
// definition.
QTEST_MAIN(UiPreviewTest)
#include "ui_preview_test.moc"
