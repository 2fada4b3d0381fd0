// The dialog's run log and status line: after a run on a small tree the log
// names each failure with its reason (and says when only "Read all formats"
// reads the file), each warning, and the files passed over; it copies and
// saves as shown; it names the folders the scan could not list. During a held run the status line
// names the file just done and the time left; after the run it is empty.
#include <tiffio.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/raster_image.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/test_support.h"
#include "tests/ui_test_support.h"
#include "ui/converter_dlg.h"
#include "ui/run_log.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

QString FromPath(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

void WriteBmp(const fs::path& path, int32_t width, int32_t height) {
    fs::create_directories(path.parent_path());
    CRasterImage image;
    testing_support::FillPattern(image, width, height, 24);
    QVERIFY(image.Save(path.c_str(), FORMAT_BMP));
}

// An 8 x 8 grey page with LZW compression, which only "Read all formats" reads.
void WriteLzwTiff(const fs::path& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    QVERIFY(tif != nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    std::vector<uint8_t> row(8, 0x80);
    for (uint32_t y = 0; y < 8; ++y) {
        QVERIFY(TIFFWriteScanline(tif, row.data(), y, 0) == 1);
    }
    TIFFClose(tif);
}

// A 64 x 64 JPEG without its second half.
void WriteCutShortJpeg(const fs::path& path) {
    std::vector<uint8_t> samples(64 * 64 * 3);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = uint8_t(i * 7);
    }
    std::vector<uint8_t> bytes =
        testing_support::EncodeJpeg(samples, 64, 64, 3, JCS_RGB, JCS_YCbCr);
    bytes.resize(bytes.size() / 2);
    testing_support::WriteBytes(path.string(), bytes);
}

QPushButton* Button(const CConverterDlg& dlg, int id) {
    return qobject_cast<QPushButton*>(dlg.Control(id));
}

}  // namespace

class UiLogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> m_temp;
    fs::path m_source;
    fs::path m_result;

    void SetFolders(CConverterDlg& dlg) {
        qobject_cast<QLineEdit*>(dlg.Control(IDC_SOURCE_FOLDER))->setText(FromPath(m_source));
        qobject_cast<QLineEdit*>(dlg.Control(IDC_RESULT_FOLDER))->setText(FromPath(m_result));
    }

    // Runs the dialog on its folders until the closing box.
    void Run(CConverterDlg& dlg) {
        CBoxWatcher boxes;
        Button(dlg, IDOK)->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 20000);
        QTRY_VERIFY(!IsConversionRunning());
    }

private slots:
    void init() {
        m_temp = std::make_unique<TempDir>();
        m_source = m_temp->path() / "photos";
        m_result = m_temp->path() / "result";
    }

    void cleanup() {
        QVERIFY(!IsConversionRunning());
        m_temp.reset();
    }

    // A tree of one good image, a cut-short JPEG, an LZW TIFF, a HEIC, a
    // damaged BMP and a text file: the log lists what went wrong in order,
    // in imgconv's words; Copy and Save give exactly what is shown.
    void logAfterRun() {
        WriteBmp(m_source / "a-good.bmp", 8, 8);
        WriteCutShortJpeg(m_source / "b-cut.jpg");
        WriteLzwTiff(m_source / "c-lzw.tif");
        testing_support::WriteBytes((m_source / "d-damaged.bmp").string(), {'B', 'M', 1, 2});
        testing_support::WriteBytes((m_source / "e-phone.heic").string(), {0, 0, 0, 24});
        testing_support::WriteBytes((m_source / "notes.txt").string(), {'x'});

        CConverterDlg dlg;
        dlg.show();
        SetFolders(dlg);
        Run(dlg);

        auto* log = dlg.findChild<QPlainTextEdit*>("runLogEdit");
        QVERIFY(log != nullptr);
        QVERIFY(log->isVisible());
        const QString source = FromPath(m_source);
        // In the run's order; libjpeg's own warnings come before the codec's.
        const QStringList lines = log->toPlainText().split('\n');
        const auto find = [&lines](const QString& start, qsizetype from) {
            for (qsizetype i = from; i < lines.size(); ++i) {
                if (lines[i].startsWith(start)) {
                    return i;
                }
            }
            return qsizetype(-1);
        };
        const qsizetype cut = find(source + "/b-cut.jpg: warning: file is cut short: ", 0);
        const qsizetype lzw = find(source +
                                       "/c-lzw.tif: LZW compression is no longer supported due "
                                       "to Unisys patent enforcement (not read without \"Read "
                                       "all formats\")",
                                   cut);
        const qsizetype damaged = find(source + "/d-damaged.bmp: ", lzw);
        QVERIFY2(cut >= 0 && lzw > cut && damaged > lzw, qPrintable(log->toPlainText()));
        // A reason follows the damaged file's name, without the note.
        QVERIFY(lines[damaged].size() > (source + "/d-damaged.bmp: ").size());
        QVERIFY(!lines[damaged].contains("Read all formats"));
        QCOMPARE(lines.last(),
                 QString("Files passed over for their extension: 2 (\"Read all formats\" reads "
                         "1 of them: heic 1)"));
        QCOMPARE(find(source + "/a-good.bmp", 0), qsizetype(-1));

        const QString savedTo = FromPath(m_temp->path() / "log.txt");
        auto* runLog = dlg.findChild<CRunLog*>();
        runLog->SetSaveChooser([&savedTo](QWidget*, const QString&) { return savedTo; });
        dlg.findChild<QPushButton*>("saveLogButton")->click();
        QFile saved(savedTo);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), log->toPlainText() + "\n");
        dlg.findChild<QPushButton*>("copyLogButton")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), log->toPlainText());

        // A new run starts a new log.
        fs::remove_all(m_source);
        WriteBmp(m_source / "only.bmp", 4, 4);
        Run(dlg);
        QCOMPARE(log->toPlainText(), QString());
    }

    // The scan's line on links, in the check box's words; checked, the
    // link out of the source folder is walked.
    void linksLine() {
        WriteBmp(m_source / "a.bmp", 4, 4);
        WriteBmp(m_temp->path() / "out" / "o.bmp", 4, 4);
        fs::create_directory_symlink(m_temp->path() / "out", m_source / "link");

        CConverterDlg dlg;
        dlg.show();
        SetFolders(dlg);
        Run(dlg);
        auto* log = dlg.findChild<QPlainTextEdit*>("runLogEdit");
        QVERIFY(log != nullptr);
        QCOMPARE(log->toPlainText(),
                 QString("Links to folders followed: 0; not followed: 1 out of the source folder "
                         "(\"Follow links out of the source\" follows them)"));
        QVERIFY(!fs::exists(m_result / "link"));

        qobject_cast<QCheckBox*>(dlg.Control(IDC_FOLLOW_LINKS))->setChecked(true);
        Run(dlg);
        QCOMPARE(log->toPlainText(), QString("Links to folders followed: 1"));
        QVERIFY(fs::exists(m_result / "link" / "o.bmp"));
    }

    // A folder the scan cannot list is named in the log in imgconv's words
    // and counted after the jobs, as imgconv counts it; the rest is converted.
    void unreadFolders() {
        WriteBmp(m_source / "a.bmp", 4, 4);
        // Root lists a folder without permissions: a path too long refuses anyone.
        testing_support::TooDeepFolder deep(m_source.string());
        QVERIFY(deep.made());
        std::vector<std::pair<std::string, int>> unread = {{deep.path(), ENAMETOOLONG}};
        const fs::path closed = m_source / "closed";
        if (geteuid() != 0) {
            fs::create_directories(closed);
            fs::permissions(closed, fs::perms::none);
            unread.insert(unread.begin(), {closed.string(), EACCES});
        }
        CConverterDlg dlg;
        dlg.show();
        SetFolders(dlg);
        Run(dlg);
        if (unread.size() > 1) {
            fs::permissions(closed, fs::perms::owner_all);
        }
        QStringList expected;
        for (const auto& [path, error] : unread) {
            expected << QString::fromStdString(
                path + ": warning: folder not read: " + std::strerror(error));
        }
        expected << QString("Folders not read: %1").arg(unread.size());
        QCOMPARE(dlg.findChild<QPlainTextEdit*>("runLogEdit")->toPlainText().split('\n'), expected);
        QCOMPARE(qobject_cast<QLineEdit*>(dlg.Control(IDC_SUCCEEDED))->text(), QString("1"));
        QVERIFY(fs::exists(m_result / "a.bmp"));
    }

    // Copy and Save rest while the log is empty, so that Tab wraps from
    // Close to the source folder; once the log holds a line Tab reaches them
    // after Close, and Space on Copy copies it.
    void buttonsByKeyboard() {
        fs::create_directories(m_source);
        testing_support::WriteBytes((m_source / "damaged.bmp").string(), {'B', 'M', 1, 2});
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        auto* copy = dlg.findChild<QPushButton*>("copyLogButton");
        auto* save = dlg.findChild<QPushButton*>("saveLogButton");
        QVERIFY(!copy->isEnabled() && !save->isEnabled());
        const auto tabFrom = [](QWidget* from, int steps) {
            from->setFocus();
            QList<QWidget*> walked;
            for (int i = 0; i < steps; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                walked << QApplication::focusWidget();
            }
            return walked;
        };
        QWidget* close = dlg.Control(IDCANCEL);
        QWidget* source = dlg.Control(IDC_SOURCE_FOLDER);
        QCOMPARE(tabFrom(close, 1), QList<QWidget*>({source}));

        SetFolders(dlg);
        Run(dlg);
        QVERIFY(ShowActive(dlg));  // back from the closing box
        QVERIFY(copy->isEnabled() && save->isEnabled());
        QCOMPARE(tabFrom(close, 3), QList<QWidget*>({copy, save, source}));
        QGuiApplication::clipboard()->clear();
        copy->setFocus();
        QTest::keyClick(copy, Qt::Key_Space);
        QTRY_VERIFY(!QGuiApplication::clipboard()->text().isEmpty());
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 dlg.findChild<QPlainTextEdit*>("runLogEdit")->toPlainText());
    }

    // While the worker is held inside the third job the status line names
    // the second file, the pace and the time left; the run's end clears it.
    void statusDuringRun() {
        WriteBmp(m_source / "a.bmp", 4, 4);
        WriteBmp(m_source / "b-second.bmp", 4, 4);
        WriteBmp(m_source / "d.bmp", 4, 4);
        CConverterDlg dlg;
        CGate gate(m_source / "c-gate.bmp");
        dlg.show();
        SetFolders(dlg);
        auto* status = dlg.findChild<QLabel*>("runStatusLabel");
        QVERIFY(status != nullptr);
        QVERIFY(status->text().isEmpty());
        CBoxWatcher boxes;
        Button(dlg, IDOK)->click();
        QTRY_VERIFY_WITH_TIMEOUT(gate.Entered(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(status->text().endsWith(": b-second.bmp"), 20000);
        const QRegularExpression pace(R"(^\d+\.\d images/s, \d+:\d\d left: b-second\.bmp$)");
        QVERIFY2(pace.match(status->text()).hasMatch(), qPrintable(status->text()));
        // Under the progress bar, as wide as the rest of "Processing".
        auto* bar = dlg.findChild<QProgressBar*>();
        const QRect shown(status->mapTo(&dlg, QPoint(0, 0)), status->size());
        QVERIFY(shown.top() > bar->geometry().bottom());
        QCOMPARE(shown.left(), bar->geometry().left());
        QVERIFY(dlg.rect().contains(shown));
        gate.Release();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 20000);
        QTRY_VERIFY(!IsConversionRunning());
        QCOMPARE(status->text(), QString());
    }
};

QTEST_MAIN(UiLogTest)
#include "ui_log_test.moc"
