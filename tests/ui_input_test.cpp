// What Convert and Enter check before a run: each faulty field is named in a
// warning box and gets the focus, and nothing is created or started.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "tests/support/test_support.h"
#include "tests/ui_test_support.h"
#include "ui/converter_dlg.h"

namespace fs = std::filesystem;

// Each row of checks_data() fills in the form, presses Enter and looks at the message boxes that
// CBoxWatcher recorded. A row with a field id expects one warning and no trace of a run; a row
// with 0 expects the run to finish. The folder is made anew for each row, so what one run creates
// cannot affect the next row.
class UiInputTest : public QObject {
    Q_OBJECT

    // "source" (an empty folder) and "file" (a regular file).
    std::unique_ptr<testing_support::TempDir> m_temp;
    QString m_root;

private slots:
    void init() {
        m_temp = std::make_unique<testing_support::TempDir>();
        m_root = QFile::decodeName(QByteArray::fromStdString(m_temp->path().string()));
        fs::create_directory(m_temp->path() / "source");
        testing_support::WriteBytes((m_temp->path() / "file").string(), {1});
    }

    void cleanup() {
        // A run still going would be using the folder that the next line gives up, so the end of
        // the run is checked first. Qt Test calls this after failed rows as well.
        QVERIFY(!IsConversionRunning());
        m_temp.reset();
    }

    void checks_data() {
        QTest::addColumn<QString>("source");  // "@" stands for the temporary folder
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("resize");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("width");
        QTest::addColumn<int>("field");  // 0: no fault, the run goes ahead
        QTest::addColumn<QString>("message");
        const QString ok = "@/source";
        // Two levels that do not exist yet. checks() looks for "out", so creating even the upper
        // level in a refused row would be noticed.
        const QString out = "@/out/sub";
        const QString wide = "Enter a whole number from 1 to 99999.";
        QTest::newRow("source empty") << "" << out << false << ""
                                      << "" << int(IDC_SOURCE_FOLDER)
                                      << "The \"Source folder\" is empty. Name a folder first.";
        QTest::newRow("result empty") << ok << "" << false << ""
                                      << "" << int(IDC_RESULT_FOLDER)
                                      << "The \"Result folder\" is empty. Name a folder first.";
        QTest::newRow("source missing")
            << "@/missing" << out << false << ""
            << "" << int(IDC_SOURCE_FOLDER) << "The \"Source folder\" does not exist: @/missing";
        QTest::newRow("source is a file")
            << "@/file" << out << false << ""
            << "" << int(IDC_SOURCE_FOLDER) << "The \"Source folder\" is not a folder: @/file";
        // The slash and 4095 letters make 4096 bytes, one more than allowed.
        QTest::newRow("source too long")
            << "/" + QString(4095, 'a') << out << false << ""
            << "" << int(IDC_SOURCE_FOLDER)
            << "The \"Source folder\" is longer than 4095 bytes. Name a shorter folder.";
        QTest::newRow("result too long")
            << ok << "/" + QString(4095, 'a') << false << ""
            << "" << int(IDC_RESULT_FOLDER)
            << "The \"Result folder\" is longer than 4095 bytes. Name a shorter folder.";
        // "file" is a regular file, so no folder can be made beneath it. The end of the message is
        // the system's own text for that error.
        QTest::newRow("result under a file")
            << ok << "@/file/out" << false << ""
            << "" << int(IDC_RESULT_FOLDER)
            << "cannot write result folder '@/file/out': Not a directory";
        QTest::newRow("width abc") << ok << out << true << "10"
                                   << "abc" << int(IDC_WIDTH)
                                   << "The \"Width\" 'abc' is not a whole number from 1 to 99999.";
        QTest::newRow("width empty") << ok << out << true << "10"
                                     << "" << int(IDC_WIDTH) << "The \"Width\" is empty. " + wide;
        QTest::newRow("width blank") << ok << out << true << "10"
                                     << "  " << int(IDC_WIDTH) << "The \"Width\" is empty. " + wide;
        QTest::newRow("width 0") << ok << out << true << "10"
                                 << "0" << int(IDC_WIDTH)
                                 << "The \"Width\" '0' is not a whole number from 1 to 99999.";
        QTest::newRow("width 100000")
            << ok << out << true << "10"
            << "100000" << int(IDC_WIDTH)
            << "The \"Width\" '100000' is not a whole number from 1 to 99999.";
        // Read leniently, as BuildRequest() does, this would be 12. The check before a run wants
        // the whole text to be a number.
        QTest::newRow("width 12px")
            << ok << out << true << "10"
            << "12px" << int(IDC_WIDTH)
            << "The \"Width\" '12px' is not a whole number from 1 to 99999.";
        // Both sizes are wrong, but just the height is reported: the checks stop at the first
        // field that fails.
        QTest::newRow("height before width")
            << ok << out << true << "-5"
            << "abc" << int(IDC_HEIGHT)
            << "The \"Height\" '-5' is not a whole number from 1 to 99999.";
        // Height 1 and width 99999 are the two ends of the range, and both are accepted. The
        // blanks around 99999 do no harm.
        QTest::newRow("sizes at their limits") << ok << out << true << "1"
                                               << " 99999 " << 0 << "";
        // With the box unchecked the sizes are not looked at, so "abc" and an empty width do not
        // hold up the run.
        QTest::newRow("sizes unused without Convert to size") << ok << out << false << "abc"
                                                              << "" << 0 << "";
    }

    void checks() {
        QFETCH(QString, source);
        QFETCH(QString, result);
        QFETCH(bool, resize);
        QFETCH(QString, height);
        QFETCH(QString, width);
        QFETCH(int, field);
        QFETCH(QString, message);
        source.replace('@', m_root);
        result.replace('@', m_root);
        // The messages quote the path, so the placeholder has to be replaced here as well.
        message.replace('@', m_root);
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        qobject_cast<QLineEdit*>(dlg.Control(IDC_SOURCE_FOLDER))->setText(source);
        qobject_cast<QLineEdit*>(dlg.Control(IDC_RESULT_FOLDER))->setText(result);
        qobject_cast<QCheckBox*>(dlg.Control(IDC_CONVERT_TO_SIZE))->setChecked(resize);
        qobject_cast<QLineEdit*>(dlg.Control(IDC_HEIGHT))->setText(height);
        qobject_cast<QLineEdit*>(dlg.Control(IDC_WIDTH))->setText(width);
        // The focus starts on a control that no row expects, so finding it on the faulty field
        // proves that the check moved it. Enter on a check box goes to the default button.
        dlg.Control(IDC_CONVERT_NAMES)->setFocus();

        // The watcher has to exist before the key is pressed, because a warning opens while the
        // key is still being handled.
        CBoxWatcher boxes;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // as Convert
        auto* total = qobject_cast<QLineEdit*>(dlg.Control(IDC_TOTAL));
        if (field == 0) {
            // The run ends after the key press has returned, so the test keeps processing events
            // for up to 20 seconds until the closing message appears.
            QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 20000);
            QCOMPARE(boxes.seen[0].text, QString("Procedure completed."));
            // "source" is empty, so the run counts zero pictures. The field then says "0", whereas
            // a refused start leaves it blank.
            QCOMPARE(total->text(), QString("0"));
            // The message can appear slightly before the run is over, and cleanup() insists that
            // it is.
            QTRY_VERIFY(!IsConversionRunning());
            return;
        }
        // No waiting here: the warning has come and gone by the time keyClick() returns.
        QCOMPARE(boxes.seen.size(), size_t(1));
        QCOMPARE(boxes.seen[0].caption, QString("Image converter"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes.seen[0].text, message);
        // The dialog's own focusWidget() is asked, not the application's, so the answer does not
        // depend on the window being active again after the box has closed.
        QCOMPARE(dlg.focusWidget(), dlg.Control(field));
        QVERIFY(!IsConversionRunning());
        QVERIFY(total->text().isEmpty());
        QVERIFY(!fs::exists(m_temp->path() / "out"));
        QVERIFY(qobject_cast<QPushButton*>(dlg.Control(IDOK))->isEnabled());
    }
};

QTEST_MAIN(UiInputTest)
#include "ui_input_test.moc"
