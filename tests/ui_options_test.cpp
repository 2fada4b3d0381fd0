// "More options": the group hidden at start and the layout around it, the
// settings it gives the engine beside imgconv's for the same options, the
// equivalent command line and its quoting, the keyboard, the quality checks,
// the nine-digit counters, and the "Skipped" counter in a held run.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "cli/command_line.h"
#include "convert/option_table.h"
#include "image/format_table.h"
#include "image/raster_image.h"
#include "tests/support/test_support.h"
#include "tests/ui_test_support.h"
#include "ui/command_line_text.h"
#include "ui/converter_dlg.h"
#include "ui/option_controls.h"

namespace fs = std::filesystem;

namespace {

// Finds a dialog control by id and casts it to the class the caller needs. qobject_cast gives null
// when the control is of another class, and most callers use the pointer at once, so id and class
// must match.
template <typename Widget>
Widget* ControlOf(const CConverterDlg& dlg, int id) {
    return qobject_cast<Widget*>(dlg.Control(id));
}

// Works through QAbstractButton, so one helper serves check boxes and radio buttons. It sets the
// state without a click and only turns a control on; tests that turn one off call
// setChecked(false) themselves.
void Check(const CConverterDlg& dlg, int id) {
    ControlOf<QAbstractButton>(dlg, id)->setChecked(true);
}

// Replaces the whole text of a field, as a test needs when it sets the same field twice. QLineEdit
// sends textChanged for this but not textEdited, which it keeps for typing.
void SetText(const CConverterDlg& dlg, int id, const QString& text) {
    ControlOf<QLineEdit>(dlg, id)->setText(text);
}

// Goes through the path's raw bytes and Qt's file name decoding, the reverse of encodeName() in
// Parse(), so a folder with a non-ASCII name makes the round trip from path to field to command
// line.
QString FromPath(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// The settings as the engine reads them: the words of every option row that
// shapes results, so a setting the engine ignores in that state (a fill
// colour without a fill) says nothing, and a new row is compared with no
// line here.
QString EngineView(const ConvertSettings& settings) {
    // Starts from default values and fills in only the settings, so the folders and whatever else
    // OptionValues holds cannot make two views differ.
    OptionValues values;
    values.settings = settings;
    QStringList words;
    for (const std::string& word : ReadBackOptions(values, true)) {
        words << QString::fromStdString(word);
    }
    // One string rather than a list, so that a failed QCOMPARE prints both sets of options in
    // full.
    return words.join(' ');
}

// The words a POSIX shell makes of `line`.
QStringList ShellWords(const QString& line) {
    // Has a real shell split the line and prints the words with a NUL after each. An argument
    // cannot hold a NUL, so words with spaces or newlines come back whole: x 'a b' y arrives as
    // three pieces, "x", "a b" and "y".
    QProcess shell;
    // The line is pasted into the script unquoted on purpose: the shell must do its own splitting,
    // quote removal and expansion on it. printf repeats its format for as many arguments as it
    // gets; with none it still prints one NUL, so an empty line gives one empty word.
    shell.start("/bin/sh", {"-c", "printf '%s\\0' " + line});
    // An unclosed quote makes the shell exit with an error. The marker word then fails the
    // caller's comparison visibly, and keeps the list from being empty for mapping(), which takes
    // its first word.
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0) {
        return {"<shell failed>"};
    }
    QStringList words;
    for (const QByteArray& word : shell.readAllStandardOutput().split('\0')) {
        words << QFile::decodeName(word);
    }
    words.removeLast();  // after the last NUL
    return words;
}

// Runs imgconv's own parser on a list of words, the program name first. On failure it returns null
// and leaves the reason in `error`; on success the caller owns the result.
std::unique_ptr<CommandLine> Parse(const QStringList& words, std::string* error) {
    std::vector<std::string> texts;
    for (const QString& word : words) {
        texts.push_back(QFile::encodeName(word).toStdString());
    }
    // The pointers are taken only once `texts` is complete. Adding a string later could move the
    // others and leave argv pointing at freed memory.
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    // Ends the array with a null pointer as main() receives it. The count passed below is that of
    // `texts`, so three words give a count of 3 and an array of 4.
    argv.push_back(nullptr);
    auto line = std::make_unique<CommandLine>();
    if (!ParseCommandLine(int(texts.size()), argv.data(), line.get(), error)) {
        return nullptr;
    }
    return line;
}

using Setup = std::function<void(CConverterDlg&)>;

}  // namespace

// Lets a std::function travel in a QVariant, which addColumn<Setup> and QFETCH need. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)

class UiOptionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing_support::TempDir> m_temp;
    // Both paths lie inside m_temp. init() makes the source folder but not the result folder, so a
    // test can tell from the result folder's absence that a refused run made nothing.
    fs::path m_source;
    fs::path m_result;

    // Fills in the two folder fields only; no run starts. It relies on init() having set the
    // paths.
    void SetFolders(CConverterDlg& dlg) {
        SetText(dlg, IDC_SOURCE_FOLDER, FromPath(m_source));
        SetText(dlg, IDC_RESULT_FOLDER, FromPath(m_result));
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so a row cannot
    // see files another row left.
    void init() {
        m_temp = std::make_unique<testing_support::TempDir>();
        m_source = m_temp->path() / "source";
        m_result = m_temp->path() / "result";
        fs::create_directories(m_source);
        // The fill colour is a global that outlives the dialogs, and some mapping rows change it.
        // Without this reset, the row that expects a bare --fill would depend on which rows ran
        // before it.
        g_fillColor = RGB(255, 255, 255);
    }

    // The run must be over before its folder goes. A failed check returns at once, which leaves
    // m_temp in place until the next init() replaces it; tests that start a run therefore wait for
    // its end themselves.
    void cleanup() {
        QVERIFY(!IsConversionRunning());
        m_temp.reset();
    }

    // Hidden at start: the dialog has its own size, and showing the group
    // below it moves nothing; hiding it gives the same dialog back.
    void groupHiddenAtStart() {
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        auto* group = dlg.findChild<QGroupBox*>("moreOptionsGroup");
        auto* toggle = ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS);
        QVERIFY(!group->isVisible());
        QVERIFY(!toggle->isChecked());
        QCOMPARE(toggle->text(), QString("&More options"));
        // geometry() is measured from a widget's parent, so this comparison has a meaning only
        // while the toggle and the "Misc" group share one parent.
        QVERIFY(dlg.findChild<QWidget*>("miscGroup")->geometry().contains(toggle->geometry()));

        // Taken while the group is hidden and compared after it opens. Only direct children are
        // recorded, so the rectangles are all in the dialog's coordinates, and partBottom ends as
        // the lowest edge the group has to stay below.
        std::map<QWidget*, QRect> partLayout;
        int partBottom = 0;
        for (QWidget* widget : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (widget != group) {
                partLayout[widget] = widget->geometry();
                partBottom = std::max(partBottom, widget->geometry().bottom());
                QVERIFY(dlg.rect().contains(widget->geometry()));
            }
        }
        // The opened dialog may differ from this in height only, and closing the group has to
        // restore it exactly.
        const QSize closed = dlg.size();
        toggle->click();
        QVERIFY(group->isVisible());
        QVERIFY(dlg.height() > closed.height());
        QCOMPARE(dlg.width(), closed.width());
        QVERIFY(group->geometry().top() > partBottom);
        QVERIFY(dlg.rect().contains(group->geometry()));
        for (QWidget* widget : group->findChildren<QWidget*>()) {
            QVERIFY2(group->rect().contains(widget->geometry()), qPrintable(widget->objectName()));
        }
        for (const auto& [widget, geometry] : partLayout) {
            QCOMPARE(widget->geometry(), geometry);
        }
        toggle->click();
        QVERIFY(!group->isVisible());
        QCOMPARE(dlg.size(), closed);
    }

    // Each row pairs what a user does in the dialog with the words to type for imgconv. mapping()
    // turns both into engine settings and expects them to agree, so the words need the same
    // meaning as the dialog's state, not the same spelling as its command line.
    void mapping_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QStringList>("options");  // imgconv's for the same settings
        // Puts a fixed colour in place of the colour dialog, which would otherwise wait for a
        // user, and then clicks the button that asks for it. Red 255, green 128 and blue 0 give
        // the ff8000 in the expected options.
        const auto chooseBackground = [](CConverterDlg& dlg) {
            dlg.SetColorChooser([](QWidget*, const QColor&) { return QColor(255, 128, 0); });
            ControlOf<QPushButton>(dlg, IDC_CHOOSE_BACKGROUND)->click();
        };
        // The option puts the width first, so a height of 80 and a width of 100 become 100x80.
        // Unequal sides make a swap of the two show up.
        const auto size = [](CConverterDlg& dlg) {
            Check(dlg, IDC_CONVERT_TO_SIZE);
            SetText(dlg, IDC_HEIGHT, "80");
            SetText(dlg, IDC_WIDTH, "100");
        };
        QTest::newRow("defaults") << Setup([](CConverterDlg&) {}) << QStringList();
        // Fills in fields whose governing check box is off: a type without "convert to type", and
        // a width, fill and shrinking without "convert to size". None of them may reach the
        // settings, so the expected list is empty.
        QTest::newRow("unused fields") << Setup([](CConverterDlg& dlg) {
            ControlOf<QRadioButton>(dlg, IDC_TYPE_GIF)->setChecked(true);
            SetText(dlg, IDC_WIDTH, "12");
            Check(dlg, IDC_FILL_FREE_AREA);
            Check(dlg, IDC_SHRINK_ONLY);
            g_fillColor = RGB(1, 2, 3);
        }) << QStringList();
        QTest::newRow("size") << Setup(size) << QStringList{"--size=100x80"};
        // The colour is assigned before the controls change, because assigning a global sends no
        // signal. The changes that follow bring the shown command up to date, and mapping()
        // compares it with a newly built request.
        QTest::newRow("size, fill") << Setup([&](CConverterDlg& dlg) {
            g_fillColor = RGB(1, 2, 3);  // as Choose leaves it
            size(dlg);
            Check(dlg, IDC_FILL_FREE_AREA);
        }) << QStringList{"--size=100x80", "--fill=010203", "--background=none"};
        QTest::newRow("size, fill, background") << Setup([&](CConverterDlg& dlg) {
            size(dlg);
            Check(dlg, IDC_FILL_FREE_AREA);
            chooseBackground(dlg);
        }) << QStringList{"--size=100x80", "--fill", "--background=ff8000"};
        QTest::newRow("shrink only") << Setup([&](CConverterDlg& dlg) {
            size(dlg);
            Check(dlg, IDC_SHRINK_ONLY);
        }) << QStringList{"--size=100x80", "--shrink-only"};
        QTest::newRow("type jpeg") << Setup([](CConverterDlg& dlg) {
            Check(dlg, IDC_CONVERT_TO_TYPE);
            ControlOf<QRadioButton>(dlg, IDC_TYPE_JPEG)->setChecked(true);
        }) << QStringList{"--type=jpeg"};
        // "Other type" in its order, each as -t names it.
        const char* const otherTypes[] = {"webp", "avif", "jxl", "tiff"};
        // Counts from 1 because item 0 of the box is "None": index 1 is webp and index 4 is tiff.
        // GIF is checked too, to show that the box wins over the radio buttons.
        for (int index = 1; index <= int(std::size(otherTypes)); ++index) {
            QTest::addRow("other type %s", otherTypes[index - 1])
                << Setup([index](CConverterDlg& dlg) {
                       Check(dlg, IDC_CONVERT_TO_TYPE);
                       ControlOf<QRadioButton>(dlg, IDC_TYPE_GIF)->setChecked(true);
                       ControlOf<QComboBox>(dlg, IDC_OTHER_TYPE)->setCurrentIndex(index);
                   })
                << QStringList{QString("-t") + otherTypes[index - 1]};
        }
        // A type picked in the box does nothing while "convert to type" is off, just as with the
        // radio buttons.
        QTest::newRow("other type, not converting") << Setup([](CConverterDlg& dlg) {
            ControlOf<QComboBox>(dlg, IDC_OTHER_TYPE)->setCurrentIndex(1);
        }) << QStringList();
        // Picks a type and takes it back. The PNG button chosen earlier must count again, so the
        // box may not have changed it.
        QTest::newRow("other type, back to none") << Setup([](CConverterDlg& dlg) {
            Check(dlg, IDC_CONVERT_TO_TYPE);
            ControlOf<QRadioButton>(dlg, IDC_TYPE_PNG)->setChecked(true);
            auto* other = ControlOf<QComboBox>(dlg, IDC_OTHER_TYPE);
            other->setCurrentIndex(3);
            other->setCurrentIndex(0);
        }) << QStringList{"--type=png"};
        QTest::newRow("names") << Setup([](CConverterDlg& dlg) { Check(dlg, IDC_CONVERT_NAMES); })
                               << QStringList{"--number"};
        QTest::newRow("smooth") << Setup([](CConverterDlg& dlg) {
            ControlOf<QComboBox>(dlg, IDC_RESAMPLING)->setCurrentIndex(1);
        }) << QStringList{"--filter=smooth"};
        QTest::newRow("quality 1")
            << Setup([](CConverterDlg& dlg) { SetText(dlg, IDC_QUALITY, "1"); })
            << QStringList{"--quality=1"};
        // The blanks around the number are part of the case: the field accepts them, and the
        // setting is plain 100.
        QTest::newRow("quality 100")
            << Setup([](CConverterDlg& dlg) { SetText(dlg, IDC_QUALITY, " 100 "); })
            << QStringList{"--quality=100"};
        QTest::newRow("upright") << Setup([](CConverterDlg& dlg) { Check(dlg, IDC_AUTO_ORIENT); })
                                 << QStringList{"--auto-orient"};
        QTest::newRow("metadata") << Setup([](CConverterDlg& dlg) {
            Check(dlg, IDC_KEEP_METADATA);
        }) << QStringList{"--keep-metadata"};
        QTest::newRow("no clobber") << Setup([](CConverterDlg& dlg) { Check(dlg, IDC_NO_CLOBBER); })
                                    << QStringList{"--no-clobber"};
        QTest::newRow("lossless") << Setup([](CConverterDlg& dlg) { Check(dlg, IDC_LOSSLESS); })
                                  << QStringList{"--lossless"};
        QTest::newRow("sRGB") << Setup([](CConverterDlg& dlg) { Check(dlg, IDC_TO_SRGB); })
                              << QStringList{"--to-srgb"};
        QTest::newRow("GPS") << Setup([](CConverterDlg& dlg) { Check(dlg, IDC_STRIP_GPS); })
                             << QStringList{"--strip-gps"};
        QTest::newRow("dates") << Setup([](CConverterDlg& dlg) { Check(dlg, IDC_KEEP_DATES); })
                               << QStringList{"--keep-dates"};
        QTest::newRow("transparency")
            << Setup([](CConverterDlg& dlg) { Check(dlg, IDC_KEEP_ALPHA); })
            << QStringList{"--keep-alpha"};
        QTest::newRow("all formats")
            << Setup([](CConverterDlg& dlg) { Check(dlg, IDC_ALL_FORMATS); }) << QStringList{"-a"};
        QTest::newRow("background")
            << Setup(chooseBackground) << QStringList{"--background=ff8000"};
        // The row above shows that choosing a colour is enough to switch the background on. Here
        // the box is unchecked afterwards, and the chosen colour must no longer count.
        QTest::newRow("background unchecked") << Setup([&](CConverterDlg& dlg) {
            chooseBackground(dlg);
            ControlOf<QCheckBox>(dlg, IDC_BACKGROUND)->setChecked(false);
        }) << QStringList();
        // Sets the options together, to catch one that disturbs another. The expected words mix
        // short and long forms and write the colour as #FF8000, so the parser's other spellings
        // are tried as well. PNG is checked, yet item 2 of the box makes the type avif.
        QTest::newRow("everything") << Setup([&](CConverterDlg& dlg) {
            size(dlg);
            Check(dlg, IDC_FILL_FREE_AREA);
            Check(dlg, IDC_SHRINK_ONLY);
            Check(dlg, IDC_CONVERT_TO_TYPE);
            ControlOf<QRadioButton>(dlg, IDC_TYPE_PNG)->setChecked(true);
            ControlOf<QComboBox>(dlg, IDC_RESAMPLING)->setCurrentIndex(1);
            ControlOf<QComboBox>(dlg, IDC_OTHER_TYPE)->setCurrentIndex(2);
            SetText(dlg, IDC_QUALITY, "90");
            Check(dlg, IDC_LOSSLESS);
            Check(dlg, IDC_AUTO_ORIENT);
            Check(dlg, IDC_KEEP_METADATA);
            Check(dlg, IDC_TO_SRGB);
            Check(dlg, IDC_STRIP_GPS);
            Check(dlg, IDC_KEEP_DATES);
            Check(dlg, IDC_ALL_FORMATS);
            Check(dlg, IDC_KEEP_ALPHA);
            Check(dlg, IDC_NO_CLOBBER);
            chooseBackground(dlg);
        })
                                    << QStringList{"-s",
                                                   "100x80",
                                                   "-f",
                                                   "--shrink-only",
                                                   "-t",
                                                   "avif",
                                                   "--filter=smooth",
                                                   "--quality=90",
                                                   "--lossless",
                                                   "--auto-orient",
                                                   "--keep-metadata",
                                                   "--to-srgb",
                                                   "--strip-gps",
                                                   "--keep-dates",
                                                   "-a",
                                                   "--keep-alpha",
                                                   "--no-clobber",
                                                   "--background=#FF8000"};
    }

    // The dialog's settings are the engine settings imgconv parses from the
    // same options, and from the command line the dialog shows.
    void mapping() {
        // Compares three routes to the same settings: the dialog's request, the options typed by
        // hand, and the command line the dialog shows, read back through a shell and the parser. A
        // fault in the display or its quoting fails the last route only.
        QFETCH(Setup, setup);
        QFETCH(QStringList, options);
        CConverterDlg dlg;
        SetFolders(dlg);
        ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->click();
        setup(dlg);
        // A null request means the dialog refused its own fields; the rows here are all meant to
        // be accepted.
        const auto request = dlg.BuildRequest();
        QVERIFY(request != nullptr);

        std::string error;
        const auto typed = Parse(
            QStringList{"imgconv"} + options + QStringList{FromPath(m_source), FromPath(m_result)},
            &error);
        QVERIFY2(typed != nullptr, error.c_str());
        QCOMPARE(EngineView(request->settings), EngineView(typed->settings));

        const QString shown = ControlOf<QLineEdit>(dlg, IDC_COMMAND_LINE)->text();
        // The field is filled as the controls change, while the request was built just now. Equal
        // text shows that the last change in the setup reached the field.
        QCOMPARE(shown, EquivalentCommandLine(*request));
        const QStringList words = ShellWords(shown);
        QCOMPARE(words.first(), QString("imgconv"));
        const auto parsed = Parse(words, &error);
        QVERIFY2(parsed != nullptr, error.c_str());
        QCOMPARE(EngineView(parsed->settings), EngineView(request->settings));
        // The folders are compared as bytes, since decoding them to text first could make two
        // different names look alike. EngineView() leaves them out, so they need their own check.
        QCOMPARE(QByteArray::fromStdString(parsed->sourceFolder),
                 QByteArray(request->sourceFolder));
        QCOMPARE(QByteArray::fromStdString(parsed->resultFolder),
                 QByteArray(request->resultFolder));
    }

    // The dialog's option controls name rows of the option table, each once,
    // with a label that has a mnemonic; a choice's items are values its row
    // takes; and they are the group's ids.
    void controlRowsAreOptions() {
        // Collects the ids and option names seen so far. insert() reports false for a value
        // already present, which is how a duplicate row is caught.
        std::set<int> ids;
        std::set<std::string> options;
        for (const OptionControlRow& control : OptionControlRows()) {
            const OptionRow* row = FindOption(control.option);
            QVERIFY2(row != nullptr, control.option);
            QVERIFY2(options.insert(control.option).second, control.option);
            QVERIFY(ids.insert(control.id).second);
            QVERIFY(ControlLabel(control).contains('&'));
            QVERIFY(row->kind != ValueKind::kOther);
            // Holds in both directions: an option without an argument is a check box, and a check
            // box stands for an option without one. An option that gains an argument must also
            // change its kind of control.
            QCOMPARE(row->Argument() == OptionArgument::None,
                     ControlFor(*row) == DialogControl::Check);
            if (ControlFor(*row) != DialogControl::Choice) {
                QVERIFY(control.items == nullptr);
                continue;
            }
            // Counts the items that carry a value. An empty value, as on an item such as "None",
            // stands for leaving the option out, so it is not offered to ApplyOption(). A choice
            // with fewer than two real values would offer no choice.
            int valued = 0;
            for (const auto& [label, value] : ChoiceItems(*row, control)) {
                QVERIFY(!label.isEmpty());
                if (!value.empty()) {
                    // Made anew for each item, so that a value is judged by itself and not on top
                    // of the one before.
                    OptionValues values;
                    std::string error;
                    QVERIFY2(ApplyOption(*row, value.c_str(), values, &error), value.c_str());
                    ++valued;
                }
            }
            QVERIFY(valued >= 2);
        }
        // IDC_RESAMPLING to IDC_NAME_PATTERN without the swatch, the counter and
        // the command line's own controls, and IDC_FOLLOW_LINKS.
        QCOMPARE(ids, std::set<int>({1101, 1102, 1103, 1104, 1105, 1106, 1108, 1112, 1113, 1114,
                                     1115, 1116, 1117, 1118, 1119, 1120, 1123}));
        // "Other type" offers the result types the radio buttons do not.
        const OptionControlRow* type = nullptr;
        for (const OptionControlRow& control : OptionControlRows()) {
            // The string_view makes this a comparison of the text; comparing the two char pointers
            // would compare addresses.
            type = std::string_view(control.option) == "type" ? &control : type;
        }
        QVERIFY(type != nullptr);
        QStringList offered;
        for (const auto& [label, value] : ChoiceItems(*FindOption("type"), *type)) {
            offered << label;
        }
        // The box must list "None" first and then the types without a radio button, in the order
        // of ResultTypes(). Other tests choose types by index, so a change of order here moves
        // their cases too.
        QStringList expected = {"None"};
        for (const FormatInfo* format : ResultTypes()) {
            if (!format->basicType) {
                expected << QString::fromUtf8(format->name);
            }
        }
        QCOMPARE(offered, expected);
    }

    // Every option control has its row's id, label and --help text (as one
    // paragraph); set to a value, the command line holds the words the row
    // reads back from that value.
    void tableRows() {
        // Counted so that an empty table fails at the end instead of passing with no row looked
        // at.
        int rows = 0;
        for (const OptionControlRow& control : OptionControlRows()) {
            const OptionRow& row = *FindOption(control.option);
            ++rows;
            // A new dialog for each row, so that an option set for one row cannot supply the words
            // another row looks for.
            CConverterDlg dlg;
            SetFolders(dlg);
            ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->click();
            // Some options are left out of the command unless the results are resized or change
            // type, so both are switched on first. The extra --size and --type words do no harm,
            // because the row's words are only looked for among those shown.
            Check(dlg, IDC_CONVERT_TO_SIZE);
            SetText(dlg, IDC_HEIGHT, "80");
            SetText(dlg, IDC_WIDTH, "100");
            Check(dlg, IDC_CONVERT_TO_TYPE);
            OptionValues expected;
            // Mirrors the dialog's "convert to size", so that a row that depends on resizing reads
            // back its words here as well.
            expected.settings.resize = true;
            QWidget* widget = dlg.Control(control.id);
            QVERIFY2(widget != nullptr, row.name);
            QCOMPARE(widget->toolTip(), QString::fromStdString(OptionHelp(row)).replace('\n', ' '));
            QString label;
            std::string value;  // empty: a flag
            switch (ControlFor(row)) {
                case DialogControl::Check:
                case DialogControl::Color:
                    label = ControlOf<QAbstractButton>(dlg, control.id)->text();
                    break;
                case DialogControl::Choice:
                case DialogControl::Number:
                case DialogControl::Text:
                    // These controls have no text of their own; their label is the QLabel that
                    // names them as its buddy, which also makes its mnemonic work. If none does,
                    // `label` stays empty and the comparison below fails.
                    for (QLabel* named : dlg.findChildren<QLabel*>()) {
                        if (named->buddy() == widget) {
                            label = named->text();
                        }
                    }
                    break;
            }
            QCOMPARE(label, ControlLabel(control));
            switch (ControlFor(row)) {
                case DialogControl::Check:
                    Check(dlg, control.id);
                    break;
                case DialogControl::Choice: {
                    const auto items = ChoiceItems(row, control);
                    auto* combo = ControlOf<QComboBox>(dlg, control.id);
                    QCOMPARE(combo->count(), int(items.size()));
                    QCOMPARE(combo->itemText(0), items[0].first);
                    // Takes the last item because the first may stand for "option not given",
                    // which would leave no words to look for.
                    combo->setCurrentIndex(combo->count() - 1);
                    QCOMPARE(combo->currentText(), items.back().first);
                    value = items.back().second;
                    break;
                }
                case DialogControl::Number:
                case DialogControl::Text:
                    SetText(dlg, control.id, row.example);
                    value = row.example;
                    break;
                case DialogControl::Color:
                    // The replacement has to be in place before the click, or the real colour
                    // dialog would open and wait. The colour 1, 2, 3 gives 010203, where a swapped
                    // channel would show.
                    dlg.SetColorChooser([](QWidget*, const QColor&) { return QColor(1, 2, 3); });
                    // A colour's control id belongs to its check box, and its button must have the
                    // next id. The two ids have to stay neighbours.
                    ControlOf<QPushButton>(dlg, control.id + 1)->click();
                    value = "010203";
                    break;
            }
            std::string error;
            // A flag is applied with a null value, not an empty string, to tell "no argument" from
            // "an argument that is empty".
            QVERIFY2(ApplyOption(row, value.empty() ? nullptr : value.c_str(), expected, &error),
                     error.c_str());
            std::vector<std::string> words;
            ReadBackOption(row, expected, words);
            // Without this, a row that reads back nothing would pass, since the loop below would
            // have no word to check.
            QVERIFY2(!words.empty(), row.name);
            const QStringList shown =
                ShellWords(ControlOf<QLineEdit>(dlg, IDC_COMMAND_LINE)->text());
            for (const std::string& word : words) {
                QVERIFY2(shown.contains(QString::fromStdString(word)), word.c_str());
            }
        }
        QVERIFY(rows > 0);
    }

    // Each row holds characters that a shell treats in its own way when unquoted. The last two
    // look harmless but are not: a word may start like an option, and an empty word vanishes
    // unless it is quoted.
    void quoting_data() {
        QTest::addColumn<QString>("word");
        QTest::newRow("plain") << "/tmp/pictures-2024/a_b.c";
        QTest::newRow("space") << "/tmp/my pictures";
        QTest::newRow("quotes") << "/tmp/it's \"here\"";
        QTest::newRow("expansions") << "/tmp/$HOME/`id`/$(id)/*.bmp/~";
        QTest::newRow("separators") << "/tmp/a;b&c|d>e<f(g)";
        QTest::newRow("newline and tab") << "/tmp/a\nb\tc";
        QTest::newRow("backslash") << "/tmp/a\\b\\";
        QTest::newRow("non-ASCII") << QString::fromUtf8("/tmp/фото/été");
        QTest::newRow("option-like") << "-n";
        QTest::newRow("empty") << "";
    }

    // Whatever a path holds, the shell gives it back whole as one word.
    void quoting() {
        QFETCH(QString, word);
        // The x and y around the word show where it begins and ends. An unquoted "/tmp/my
        // pictures" would give four words, and an empty word left unquoted only two.
        QCOMPARE(ShellWords("x " + ShellQuoted(word) + " y"), QStringList({"x", word, "y"}));
    }

    // The command follows the settings as they change, and Copy puts it on
    // the clipboard; a quality the run would refuse shows no command.
    void commandLineFollows() {
        // A folder name with a quote, blanks and a dollar sign, so that the command shown here
        // depends on its quoting too.
        const fs::path odd = m_temp->path() / "it's a $folder";
        fs::create_directories(odd);
        CConverterDlg dlg;
        ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->click();
        SetText(dlg, IDC_SOURCE_FOLDER, FromPath(odd));
        SetText(dlg, IDC_RESULT_FOLDER, FromPath(m_result));
        auto* line = ControlOf<QLineEdit>(dlg, IDC_COMMAND_LINE);
        QVERIFY(line->isReadOnly());
        // With nothing changed, the command is the program and the two folders; defaults are not
        // spelled out.
        QCOMPARE(ShellWords(line->text()),
                 QStringList({"imgconv", FromPath(odd), FromPath(m_result)}));
        Check(dlg, IDC_AUTO_ORIENT);
        QVERIFY(line->text().contains(" --auto-orient "));
        // 101 lies just outside the range of 1 to 100. The field must go empty rather than keep
        // the last good command, which would no longer match what the dialog shows.
        SetText(dlg, IDC_QUALITY, "101");
        QVERIFY(line->text().isEmpty());
        SetText(dlg, IDC_QUALITY, "50");
        QVERIFY(line->text().contains(" --quality=50 "));
        // Starts from black so that the colour found below can only have come from the chooser.
        // Filling needs a size, so that is set before the button is clicked.
        g_fillColor = RGB(0, 0, 0);
        dlg.SetColorChooser([](QWidget*, const QColor&) { return QColor(0, 0x80, 0xff); });
        Check(dlg, IDC_CONVERT_TO_SIZE);
        SetText(dlg, IDC_HEIGHT, "10");
        SetText(dlg, IDC_WIDTH, "20");
        Check(dlg, IDC_FILL_FREE_AREA);
        ControlOf<QPushButton>(dlg, IDC_CHOOSE_COLOR)->click();
        QVERIFY(line->text().contains(" --fill=0080ff "));
        ControlOf<QPushButton>(dlg, IDC_COPY_COMMAND_LINE)->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), line->text());
    }

    // A command longer than the field is shown whole below it, wrapped
    // inside the group without covering a control; scrolled to either end its
    // first and last characters are in sight, and it selects whole.
    void commandLineWrapped() {
        // Six folders with names of 60 characters, from a to f, add 366 characters with their
        // separators. Each name is short enough for common file systems, yet the whole is far
        // wider than the field.
        fs::path deep = m_temp->path();
        for (int i = 0; i < 6; ++i) {
            deep /= std::string(60, char('a' + i));
        }
        fs::create_directories(deep);
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->click();
        SetText(dlg, IDC_SOURCE_FOLDER, FromPath(deep));
        SetText(dlg, IDC_RESULT_FOLDER, FromPath(m_result));
        const QString command = ControlOf<QLineEdit>(dlg, IDC_COMMAND_LINE)->text();
        QVERIFY(command.contains(FromPath(deep)));
        auto* view = dlg.findChild<QPlainTextEdit*>("commandLineText");
        QVERIFY(view != nullptr && view->isVisible() && view->isReadOnly());
        QCOMPARE(view->toPlainText(), command);
        // The text is laid out only once the view has its final width, so this waits. The command
        // is a single block, and its line count is the number of lines it wraps to.
        QTRY_VERIFY(view->document()->firstBlock().layout()->lineCount() > 3);

        auto* group = dlg.findChild<QGroupBox*>("moreOptionsGroup");
        QVERIFY(group->contentsRect().contains(view->geometry()));
        QVERIFY(dlg.rect().contains(group->geometry()));
        // Only siblings of the view are compared, as their rectangles share its coordinates.
        // Hidden ones are passed over because they cover nothing on the screen.
        for (QWidget* other : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(other == view || !other->isVisible() ||
                         !other->geometry().intersects(view->geometry()),
                     qPrintable(other->objectName()));
        }
        QScrollBar* bar = view->verticalScrollBar();
        // There must be something to scroll; if the whole text fitted, the two checks below would
        // prove nothing about scrolling.
        QVERIFY(bar->maximum() > 0);
        for (const auto& [value, position] :
             {std::pair{bar->minimum(), QTextCursor::Start}, {bar->maximum(), QTextCursor::End}}) {
            // Scrolls to one end and asks where a cursor at that end of the text would be drawn.
            // cursorRect() is in the viewport's coordinates, so containment means that the
            // character is in sight.
            bar->setValue(value);
            QTextCursor cursor(view->document());
            cursor.movePosition(position);
            QVERIFY(view->viewport()->rect().contains(view->cursorRect(cursor)));
        }
        view->selectAll();
        // Qt puts a paragraph separator into the selected text where one block ends and the next
        // begins. Equality shows that the wrapping is for display only and that a copy holds no
        // extra break.
        QCOMPARE(view->textCursor().selectedText(), command);
    }

    // A type chosen under "Other type" is the one used: the radio buttons rest
    // until it goes back to "None", and the command follows.
    void otherTypeRestsRadios() {
        CConverterDlg dlg;
        SetFolders(dlg);
        ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->click();
        Check(dlg, IDC_CONVERT_TO_TYPE);
        auto* other = ControlOf<QComboBox>(dlg, IDC_OTHER_TYPE);
        auto* line = ControlOf<QLineEdit>(dlg, IDC_COMMAND_LINE);
        // True only if the four buttons share the wanted state, so radiosEnabled(false) means that
        // they are all at rest, not merely one of them.
        const auto radiosEnabled = [&dlg](bool enabled) {
            for (const int id : {IDC_TYPE_BMP, IDC_TYPE_JPEG, IDC_TYPE_GIF, IDC_TYPE_PNG}) {
                if (dlg.Control(id)->isEnabled() != enabled) {
                    return false;
                }
            }
            return true;
        };
        QCOMPARE(other->currentText(), QString("None"));
        QVERIFY(radiosEnabled(true));
        // Item 3 is the third type after "None", in the order webp, avif, jxl.
        other->setCurrentIndex(3);
        QCOMPARE(other->currentText(), QString("JPEG XL"));
        QVERIFY(line->text().contains(" --type=jxl "));
        QVERIFY(radiosEnabled(false));
        other->setCurrentIndex(0);
        // The BMP button was checked from the start, and resting the buttons must not have lost
        // that.
        QVERIFY(line->text().contains(" --type=bmp "));
        QVERIFY(radiosEnabled(true));
    }

    // The new controls follow the Part's "Misc" check box in the tab order,
    // before the list and the buttons; with the group hidden Tab passes it by.
    void tabOrder() {
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        // Presses Tab a number of times and notes the id of the control reached after each press.
        // The key goes to whatever has the focus at that moment, so the walk follows the real tab
        // order. A widget without a controlId property would show as 0.
        const auto walk = [&dlg](int from, qsizetype steps) {
            dlg.Control(from)->setFocus();
            QList<int> walked;
            for (qsizetype i = 0; i < steps; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                walked << QApplication::focusWidget()->property("controlId").toInt();
            }
            return walked;
        };
        QCOMPARE(walk(IDC_CONVERT_NAMES, 3),
                 QList<int>({IDC_MORE_OPTIONS, IDC_ERROR_IMAGES, IDOK}));
        ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->click();
        // The order a user meets, which is not the order of the ids. The last step onto the list
        // of errors shows that Tab leaves the group where the closed walk went on after the
        // toggle.
        const QList<int> open = {
            IDC_MORE_OPTIONS,      IDC_RESAMPLING,        IDC_QUALITY,     IDC_LOSSLESS,
            IDC_OTHER_TYPE,        IDC_ALL_FORMATS,       IDC_KEEP_DATES,  IDC_AUTO_ORIENT,
            IDC_KEEP_METADATA,     IDC_STRIP_GPS,         IDC_SHRINK_ONLY, IDC_BACKGROUND,
            IDC_CHOOSE_BACKGROUND, IDC_KEEP_ALPHA,        IDC_NO_CLOBBER,  IDC_TO_SRGB,
            IDC_COMMAND_LINE,      IDC_COPY_COMMAND_LINE, IDC_ERROR_IMAGES};
        QCOMPARE(walk(IDC_CONVERT_NAMES, open.size()), open);
    }

    // Each new control has its own letter, and Alt with it reaches the control.
    void mnemonics() {
        // Opens the group by its own mnemonic, since the controls tried below must be visible
        // before Alt with a letter can reach them.
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::AltModifier);
        // A button's mnemonic clicks it as the mouse would, after a moment.
        QTRY_VERIFY(ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->isChecked());
        // A set keeps one copy of a letter while `count` rises for each label, so the two sizes
        // agree only if no letter is used twice. With 22 labels and one letter shared, the set
        // would hold 21.
        std::set<QChar> letters;
        int count = 0;
        for (QWidget* widget : dlg.findChildren<QWidget*>()) {
            QString text;
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                text = button->text();
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                text = label->text();
            }
            const qsizetype amp = text.indexOf('&');
            if (amp >= 0) {
                // Lower case, because Alt with a letter does not tell the cases apart: "&Quality"
                // and "e&qual" would clash.
                letters.insert(text[amp + 1].toLower());
                ++count;
            }
        }
        QCOMPARE(int(letters.size()), count);
        QCOMPARE(count, 22);  // the toggle and every control of the group but the counter
        // A label's mnemonic hands the focus to its buddy at once, so these are checked without
        // waiting, unlike the check boxes further down, whose click takes a moment.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), dlg.Control(IDC_QUALITY));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), dlg.Control(IDC_RESAMPLING));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), dlg.Control(IDC_OTHER_TYPE));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
        QTRY_VERIFY(ControlOf<QCheckBox>(dlg, IDC_NO_CLOBBER)->isChecked());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(ControlOf<QCheckBox>(dlg, IDC_ALL_FORMATS)->isChecked());
    }

    // Covers both ends of the range and the values just outside it, text without a number, and a
    // number with text after it. A lone blank counts as an empty field and has a message of its
    // own.
    void qualityChecks_data() {
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("message");  // empty: the run goes ahead
        QTest::newRow("0") << "0"
                           << "The \"Quality\" '0' is not a whole number from 1 to 100.";
        QTest::newRow("101") << "101"
                             << "The \"Quality\" '101' is not a whole number from 1 to 100.";
        QTest::newRow("letters") << "high"
                                 << "The \"Quality\" 'high' is not a whole number from 1 to 100.";
        QTest::newRow("digits, letters")
            << "80%"
            << "The \"Quality\" '80%' is not a whole number from 1 to 100.";
        QTest::newRow("empty") << " "
                               << "The \"Quality\" is empty. Enter a whole number from 1 to 100.";
        QTest::newRow("1") << "1"
                           << "";
        QTest::newRow("100") << "100"
                             << "";
    }

    // A quality the run cannot take is named in a warning box before anything
    // is made, even with the group hidden, which then opens at the field.
    void qualityChecks() {
        QFETCH(QString, quality);
        QFETCH(QString, message);
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        SetFolders(dlg);
        auto* toggle = ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS);
        // Opens the group, enters the quality and closes the group again, so that the run starts
        // with the bad value out of sight.
        toggle->click();
        SetText(dlg, IDC_QUALITY, quality);
        toggle->click();
        // Watching has to begin before the key press, because a warning box can come and go while
        // keyClick() is still at work.
        CBoxWatcher boxes;
        // Return in a text field presses the dialog's default button, so this starts the run from
        // the keyboard.
        QTest::keyClick(dlg.Control(IDC_SOURCE_FOLDER), Qt::Key_Return);
        if (message.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 20000);
            QCOMPARE(boxes.seen[0].text, QString("Procedure completed."));
            // The closing box can appear before the worker has quite ended, and cleanup() requires
            // that it has.
            QTRY_VERIFY(!IsConversionRunning());
            return;
        }
        // No waiting here: the check is made before the run starts, so the box must already have
        // been seen when the key press returns.
        QCOMPARE(boxes.seen.size(), size_t(1));
        QCOMPARE(boxes.seen[0].caption, QString("Image converter"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes.seen[0].text, message);
        QVERIFY(toggle->isChecked());
        QCOMPARE(dlg.focusWidget(), dlg.Control(IDC_QUALITY));
        QVERIFY(!IsConversionRunning());
        // The result folder's absence and the empty total below show that the refusal came before
        // the run touched the disk or the counters.
        QVERIFY(!fs::exists(m_result));
        QVERIFY(ControlOf<QLineEdit>(dlg, IDC_TOTAL)->text().isEmpty());
    }

    // Gives two ways in which a result's name says nothing of its source, a number and a date, and
    // one in which {name} settles it. The field decides where the focus must land after the
    // refusal.
    void noClobberNames_data() {
        QTest::addColumn<bool>("numbered");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("field");  // the field named; 0: the run goes ahead
        QTest::addColumn<QString>("message");
        QTest::newRow("numbered")
            << true << QString() << int(IDC_CONVERT_NAMES)
            << "\"Leave existing results alone\" cannot tell which source a numbered result "
               "came from: uncheck \"Convert names\", or use \"Result names\" with {name} in "
               "the pattern.";
        QTest::newRow("date") << false << "{date}" << int(IDC_NAME_PATTERN)
                              << "\"Leave existing results alone\" cannot tell which source a "
                                 "result of these names came from: include {name} in \"Result "
                                 "names\".";
        QTest::newRow("date and name") << false << "{date}-{name}" << 0 << QString();
    }

    // A result left alone must be its own source's: names that do not tell
    // the source are refused before anything is made.
    void noClobberNames() {
        QFETCH(bool, numbered);
        QFETCH(QString, pattern);
        QFETCH(int, field);
        QFETCH(QString, message);
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        SetFolders(dlg);
        ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->click();
        Check(dlg, IDC_NO_CLOBBER);
        ControlOf<QCheckBox>(dlg, IDC_CONVERT_NAMES)->setChecked(numbered);
        // For the numbered row the pattern is a null string, which leaves the field empty, so that
        // numbering alone is what gets refused.
        SetText(dlg, IDC_NAME_PATTERN, pattern);
        CBoxWatcher boxes;
        ControlOf<QPushButton>(dlg, IDOK)->click();
        if (field == 0) {
            QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 20000);
            QCOMPARE(boxes.seen[0].text, QString("Procedure completed."));
            QTRY_VERIFY(!IsConversionRunning());
            return;
        }
        QCOMPARE(boxes.seen.size(), size_t(1));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes.seen[0].text, message);
        // Asks the dialog and not the application: a window remembers its focus widget even while
        // it is not the active one, as can happen just after a box has closed.
        QCOMPARE(dlg.focusWidget(), dlg.Control(field));
        QVERIFY(!IsConversionRunning());
        QVERIFY(!fs::exists(m_result));
    }

    // Nine digits show whole in every counter: none scrolls its text.
    void countersHoldNineDigits() {
        CConverterDlg dlg;
        // Without this option the "Skipped" counter is hidden. Both it and the group are set
        // before the dialog is shown, so that the layout measured below is the final one.
        Check(dlg, IDC_NO_CLOBBER);
        ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->click();
        QVERIFY(ShowActive(dlg));
        for (const int id : {IDC_TOTAL, IDC_TRANSFERRED, IDC_SUCCEEDED, IDC_FAILED, IDC_SKIPPED}) {
            auto* counter = ControlOf<QLineEdit>(dlg, id);
            counter->setText("999999999");  // the cursor goes to the end
            // The cursor stands after the last digit. If the text had scrolled, the cursor would
            // be held at the field's right edge, left of the text's full width: a text of 80
            // pixels in a field of 60 would put it near 60 and fail.
            QVERIFY2(counter->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() >=
                         counter->fontMetrics().horizontalAdvance(counter->text()),
                     qPrintable(counter->objectName()));
            // A counter may sit inside a group box, so its corner is first converted to the
            // dialog's coordinates.
            QVERIFY(dlg.rect().contains(counter->mapTo(&dlg, counter->rect().bottomRight())));
        }
        // The columns of "Processing" stay apart.
        const QRect succeededLabel = dlg.findChild<QWidget*>("succeededLabel")->geometry();
        // Checks from left to right that the first column of counters ends before the second
        // column's label, and that this label ends before its own counter.
        QVERIFY(dlg.Control(IDC_TOTAL)->geometry().right() < succeededLabel.left());
        QVERIFY(succeededLabel.right() < dlg.Control(IDC_SUCCEEDED)->geometry().left());
    }

    // "Leave existing results alone": the "Skipped" counter shows only with it
    // on, counts the results left as they were, and is exact at the end; the
    // worker is held in a later job to show it during the run.
    void skippedCounter() {
        // The names fix the order of the jobs: a, b, the gate's file c-gate.bmp, then d. Two jobs
        // are thus finished and one is still to come while the worker is held.
        for (const char* name : {"a.bmp", "b.bmp", "d.bmp"}) {
            CRasterImage image;
            testing_support::FillPattern(image, 4, 3, 24);
            QVERIFY(image.Save((m_source / name).c_str(), FORMAT_BMP));
        }
        fs::create_directories(m_result);
        // An earlier result for a.bmp that is not even an image. Only its name is needed to have
        // it skipped, and three known bytes make any rewriting plain to see.
        testing_support::WriteBytes((m_result / "a.bmp").string(), {'o', 'l', 'd'});

        CConverterDlg dlg;
        // Locals are destroyed in reverse order, so the gate must be declared after the dialog. A
        // check that fails while the worker is held returns early, and the gate then goes first.
        CGate gate(m_source / "c-gate.bmp");  // released before the dialog waits for the worker
        dlg.show();
        SetFolders(dlg);
        ControlOf<QPushButton>(dlg, IDC_MORE_OPTIONS)->click();
        auto* skipped = ControlOf<QLineEdit>(dlg, IDC_SKIPPED);
        auto* label = dlg.findChild<QLabel*>("skippedLabel");
        QVERIFY(!skipped->isVisible());
        QVERIFY(!label->isVisible());
        Check(dlg, IDC_NO_CLOBBER);
        QVERIFY(skipped->isVisible());
        QCOMPARE(label->text(), QString("Skipped"));

        CBoxWatcher boxes;
        ControlOf<QPushButton>(dlg, IDOK)->click();
        QTRY_VERIFY_WITH_TIMEOUT(gate.Entered(), 20000);
        // The counters may lag behind the worker, so this waits. The skipped a.bmp counts as
        // transferred as well as b.bmp, which makes 2.
        QTRY_COMPARE_WITH_TIMEOUT(ControlOf<QLineEdit>(dlg, IDC_TRANSFERRED)->text(), QString("2"),
                                  20000);
        QCOMPARE(skipped->text(), QString("1"));
        gate.Release();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 20000);
        QTRY_VERIFY(!IsConversionRunning());
        // The four jobs add up: b and d succeed, the gate's file fails and a is skipped, so 2 + 1
        // + 1 = 4. A skipped result counts as neither a success nor a failure.
        QCOMPARE(ControlOf<QLineEdit>(dlg, IDC_TOTAL)->text(), QString("4"));
        QCOMPARE(ControlOf<QLineEdit>(dlg, IDC_TRANSFERRED)->text(), QString("4"));
        QCOMPARE(ControlOf<QLineEdit>(dlg, IDC_SUCCEEDED)->text(), QString("2"));
        QCOMPARE(ControlOf<QLineEdit>(dlg, IDC_FAILED)->text(), QString("1"));
        QCOMPARE(skipped->text(), QString("1"));
        // The counter alone could be right while the file had been replaced, so the old bytes are
        // read back. d.bmp shows that the run went on after the gate.
        QCOMPARE(testing_support::ReadBytes((m_result / "a.bmp").string()),
                 std::vector<uint8_t>({'o', 'l', 'd'}));
        QVERIFY(fs::exists(m_result / "d.bmp"));

        // The counter goes with the option even after a run has left a number in it.
        ControlOf<QCheckBox>(dlg, IDC_NO_CLOBBER)->setChecked(false);
        QVERIFY(!skipped->isVisible());
    }
};

// Supplies a main() with a QApplication, which the widgets need. The include after it brings in
// the moc output, because a Q_OBJECT class defined in a source file has to be compiled together
// with it.
QTEST_MAIN(UiOptionsTest)
#include "ui_options_test.moc"
