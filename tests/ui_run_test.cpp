// Runs driven through the dialog on small generated BMP trees: the progress
// host across threads, a whole run, Enter, relative folders, the progress bar,
// Break, Convert after Break, and a close during a run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "image/raster_image.h"
#include "platform/result_file.h"
#include "tests/support/test_support.h"
#include "tests/ui_test_support.h"
#include "ui/converter_dlg.h"

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

void WriteBmp(const fs::path& path, int32_t width, int32_t height) {
    fs::create_directories(path.parent_path());
    CRasterImage image;
    testing_support::FillPattern(image, width, height, 24);
    QVERIFY(image.Save(path.c_str(), FORMAT_BMP));
}

QString Text(const CConverterDlg& dlg, int id) {
    return qobject_cast<QLineEdit*>(dlg.Control(id))->text();
}

QPushButton* Button(const CConverterDlg& dlg, int id) {
    return qobject_cast<QPushButton*>(dlg.Control(id));
}

QStringList ListItems(const CConverterDlg& dlg) {
    auto* list = qobject_cast<QListWidget*>(dlg.Control(IDC_ERROR_IMAGES));
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items << list->item(i)->text();
    }
    return items;
}

QString FromPath(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

}  // namespace

class UiRunTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> m_temp;
    fs::path m_source;
    fs::path m_result;

    // `count` images in two folders, for runs long enough to interrupt.
    void MakeManyImages(int count) {
        for (int i = 0; i < count; ++i) {
            WriteBmp(m_source / (i % 2 ? "odd" : "even") / ("p" + std::to_string(i) + ".bmp"), 40,
                     30);
        }
    }

    void SetFolders(CConverterDlg& dlg) {
        qobject_cast<QLineEdit*>(dlg.Control(IDC_SOURCE_FOLDER))->setText(FromPath(m_source));
        qobject_cast<QLineEdit*>(dlg.Control(IDC_RESULT_FOLDER))->setText(FromPath(m_result));
    }

private slots:
    void init() {
        m_temp = std::make_unique<TempDir>();
        m_source = m_temp->path() / fs::path(u8"källa-фото");
        m_result = m_temp->path() / "result";
        g_fillColor = RGB(255, 255, 255);
    }

    void cleanup() {
        QVERIFY(!IsConversionRunning());  // each dialog waits for its worker
        m_temp.reset();
    }

    // Reports from another thread wait until the dialog's thread has shown them.
    void hostCallsFromWorkerThread() {
        CConverterDlg dlg;
        Button(dlg, IDOK)->setEnabled(false);
        IProgressHost* host = GetProgressHost();
        QVERIFY(host != nullptr);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            host->ShowTotal(7);
            host->ShowTransferred(6);
            host->ShowSucceeded(5);
            host->ShowFailed(-3);
            host->AddErrorImage("/b/z.bmp", "not a BMP file");
            host->AddErrorImage("/a/ä.bmp", "truncated");  // UTF-8, as the file system names it
            host->EnableConvert();
            done = true;
        });
        // This thread handles no event yet: the counters went ahead without
        // waiting, and the worker waits in its first list entry.
        QTest::qSleep(50);
        QVERIFY(!done);
        QVERIFY(Text(dlg, IDC_TOTAL).isEmpty());
        QTRY_VERIFY(done);
        worker.join();
        QCOMPARE(Text(dlg, IDC_TOTAL), QString("7"));
        QCOMPARE(Text(dlg, IDC_TRANSFERRED), QString("6"));
        QCOMPARE(Text(dlg, IDC_SUCCEEDED), QString("5"));
        QCOMPARE(Text(dlg, IDC_FAILED), QString("-3"));
        QCOMPARE(ListItems(dlg), QStringList({QString::fromUtf8("/a/ä.bmp"), "/b/z.bmp"}));
        QVERIFY(Button(dlg, IDOK)->isEnabled());
    }

    // A run's counters never make the worker wait for this thread: many
    // reports end while no event is handled, and reach the window in a few
    // batches, every counter exact at the end.
    void countersAreBatched() {
        CConverterDlg dlg;
        IProgressHost* host = GetProgressHost();
        constexpr int32_t kJobs = 100000;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            for (int32_t n = 1; n <= kJobs; ++n) {
                host->ShowTransferred(n);
                host->ShowSucceeded(n);
            }
            host->ShowTotal(kJobs);
            done = true;
        });
        for (int i = 0; i < 1000 && !done; ++i) {
            QTest::qSleep(10);  // no event handled: a waiting worker would never finish
        }
        const bool ranAhead = done;
        int shown = 0;
        connect(qobject_cast<QLineEdit*>(dlg.Control(IDC_SUCCEEDED)), &QLineEdit::textChanged,
                [&shown] { ++shown; });
        QTRY_VERIFY(done);
        worker.join();
        QVERIFY(ranAhead);
        QTRY_COMPARE(Text(dlg, IDC_TOTAL), QString::number(kJobs));
        QCOMPARE(Text(dlg, IDC_TRANSFERRED), QString::number(kJobs));
        QCOMPARE(Text(dlg, IDC_SUCCEEDED), QString::number(kJobs));
        QCOMPARE(shown, 1);
    }

    // A whole run: settings in, Convert, the closing box, counters and the sorted list.
    void fullRun() {
        WriteBmp(m_source / "b.bmp", 20, 10);
        WriteBmp(m_source / "a.bmp", 10, 20);
        WriteBmp(m_source / fs::path(u8"sub-ü") / "c.bmp", 30, 30);
        testing_support::WriteBytes((m_source / "z-broken.bmp").string(), {'B', 'M', 1, 2});
        testing_support::WriteBytes((m_source / "sub-ü" / "a-broken.bmp").string(), {0, 0});

        CConverterDlg dlg;
        dlg.show();
        SetFolders(dlg);
        qobject_cast<QCheckBox*>(dlg.Control(IDC_CONVERT_TO_SIZE))->setChecked(true);
        qobject_cast<QLineEdit*>(dlg.Control(IDC_HEIGHT))->setText("8");
        qobject_cast<QLineEdit*>(dlg.Control(IDC_WIDTH))->setText("16");
        // Stale values from an earlier run are cleared by Convert.
        qobject_cast<QListWidget*>(dlg.Control(IDC_ERROR_IMAGES))->addItem("stale");

        CBoxWatcher boxes;
        Button(dlg, IDOK)->click();
        QVERIFY(!Button(dlg, IDOK)->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 20000);
        QCOMPARE(boxes.seen[0].caption, QString("Image convertor"));
        QCOMPARE(boxes.seen[0].text, QString("Procedure completed."));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Question);
        QTRY_VERIFY(Button(dlg, IDOK)->isEnabled());
        QTRY_VERIFY(!IsConversionRunning());

        QCOMPARE(Text(dlg, IDC_TOTAL), QString("5"));
        QCOMPARE(Text(dlg, IDC_TRANSFERRED), QString("5"));
        QCOMPARE(Text(dlg, IDC_SUCCEEDED), QString("3"));
        QCOMPARE(Text(dlg, IDC_FAILED), QString("2"));
        QCOMPARE(ListItems(dlg), QStringList({FromPath(m_source / "sub-ü" / "a-broken.bmp"),
                                              FromPath(m_source / "z-broken.bmp")}));
        // The results fit 16 x 8, in the mirrored non-ASCII folder.
        CRasterImage result;
        QVERIFY(result.Load((m_result / fs::path(u8"sub-ü") / "c.bmp").c_str(), FORMAT_BMP));
        QCOMPARE(result.m_header.biWidth, 8);
        QCOMPARE(result.m_header.biHeight, 8);
        QVERIFY(fs::exists(m_result / "a.bmp"));
        QVERIFY(fs::exists(m_result / "b.bmp"));
    }

    // Enter in an edit starts a run, as Convert does.
    void enterStartsRun() {
        WriteBmp(m_source / "only.bmp", 4, 4);
        CConverterDlg dlg;
        QVERIFY(ShowActive(dlg));
        SetFolders(dlg);
        CBoxWatcher boxes;
        QTest::keyClick(dlg.Control(IDC_WIDTH), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 20000);
        QCOMPARE(boxes.seen[0].text, QString("Procedure completed."));
        QCOMPARE(Text(dlg, IDC_SUCCEEDED), QString("1"));
        QVERIFY(fs::exists(m_result / "only.bmp"));
    }

    // Break enables Convert at once; the worker stops after its current job.
    void breakDuringRun() {
        MakeManyImages(40);
        CConverterDlg dlg;
        CGate gate(m_source / "a-gate.bmp");  // the first job
        dlg.show();
        SetFolders(dlg);
        CBoxWatcher boxes;
        Button(dlg, IDOK)->click();
        QTRY_VERIFY_WITH_TIMEOUT(gate.Entered(), 20000);
        Button(dlg, IDC_BREAK)->click();
        QVERIFY(Button(dlg, IDOK)->isEnabled());
        gate.Release();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 20000);
        QCOMPARE(boxes.seen[0].caption, QString("Image convertor"));
        QCOMPARE(boxes.seen[0].text, QString("Procedure stopped."));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        QTRY_VERIFY(!IsConversionRunning());
        QCOMPARE(Text(dlg, IDC_TOTAL), QString("41"));
        QCOMPARE(Text(dlg, IDC_TRANSFERRED), QString("1"));
        QVERIFY(Button(dlg, IDOK)->isEnabled());
    }

    // Convert right after Break waits for the stopped worker, then runs afresh.
    void convertAfterBreak() {
        MakeManyImages(40);
        CConverterDlg dlg;
        CGate gate(m_source / "a-gate.bmp");  // the first job
        dlg.show();
        SetFolders(dlg);
        CBoxWatcher boxes;
        Button(dlg, IDOK)->click();
        QTRY_VERIFY_WITH_TIMEOUT(gate.Entered(), 20000);
        Button(dlg, IDC_BREAK)->click();
        Button(dlg, IDOK)->click();  // the old worker is still inside its run
        QVERIFY(!Button(dlg, IDOK)->isEnabled());
        gate.Release();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(2), 30000);
        QCOMPARE(boxes.seen[0].text, QString("Procedure stopped."));
        QCOMPARE(boxes.seen[1].text, QString("Procedure completed."));
        QTRY_VERIFY(!IsConversionRunning());
        QCOMPARE(Text(dlg, IDC_TRANSFERRED), QString("41"));
        QCOMPARE(Text(dlg, IDC_SUCCEEDED), QString("40"));
        QCOMPARE(Text(dlg, IDC_FAILED), QString("1"));
        QVERIFY(Button(dlg, IDOK)->isEnabled());
    }

    // The bar shows transferred / total while the run goes on, and goes at its end.
    void progressBar() {
        WriteBmp(m_source / "a.bmp", 4, 4);
        WriteBmp(m_source / "b.bmp", 4, 4);
        WriteBmp(m_source / "d.bmp", 4, 4);
        CConverterDlg dlg;
        CGate gate(m_source / "c-gate.bmp");  // released before the dialog waits for the worker
        dlg.show();
        SetFolders(dlg);
        auto* bar = dlg.findChild<QProgressBar*>();
        QVERIFY(bar != nullptr);
        QVERIFY(!bar->isVisible());
        QList<QList<int>> steps;  // value, maximum, shown
        connect(bar, &QProgressBar::valueChanged, bar, [&](int value) {
            if (value > 0) {
                steps << QList<int>{value, bar->maximum(), int(bar->isVisible())};
            }
        });
        CBoxWatcher boxes;
        Button(dlg, IDOK)->click();
        QVERIFY(bar->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(gate.Entered(), 20000);
        QVERIFY(bar->isVisible());
        QTRY_COMPARE(bar->maximum(), 4);
        // Workers run ahead; the jobs before the held one are committed soon.
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 2, 20000);
        QCOMPARE(Text(dlg, IDC_TRANSFERRED), QString("2"));
        // The bar sits in "Processing", clear of the counters.
        auto* group = dlg.findChild<QWidget*>("processingGroup");
        QVERIFY(group->geometry().contains(bar->geometry()));
        for (int id : {IDC_TOTAL, IDC_TRANSFERRED, IDC_SUCCEEDED, IDC_FAILED}) {
            QVERIFY(!dlg.Control(id)->geometry().intersects(bar->geometry()));
        }
        gate.Release();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 20000);
        QTRY_VERIFY(!IsConversionRunning());
        QVERIFY(!bar->isVisible());
        // Reports come in batches, so a step may be skipped; the bar only
        // climbs, shown, and ends at 4 of 4.
        QVERIFY(!steps.isEmpty());
        QCOMPARE(steps.last(), QList<int>({4, 4, 1}));
        for (qsizetype i = 0; i < steps.size(); ++i) {
            QCOMPARE(steps[i].mid(1), QList<int>({4, 1}));
            QVERIFY(i == 0 || steps[i][0] > steps[i - 1][0]);
        }
        QCOMPARE(Text(dlg, IDC_FAILED), QString("1"));
    }

    // Relative folders count from the program's working folder.
    void relativeFolders() {
        WriteBmp(m_source / "sub" / "only.bmp", 4, 4);
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(FromPath(m_temp->path())));
        CConverterDlg dlg;
        dlg.show();
        qobject_cast<QLineEdit*>(dlg.Control(IDC_SOURCE_FOLDER))
            ->setText(FromPath(m_source.filename()) + "/");
        qobject_cast<QLineEdit*>(dlg.Control(IDC_RESULT_FOLDER))->setText("./result");
        CBoxWatcher boxes;
        Button(dlg, IDOK)->click();
        QDir::setCurrent(previous);  // the run has its absolute folders already
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 20000);
        QCOMPARE(boxes.seen[0].text, QString("Procedure completed."));
        QTRY_VERIFY(!IsConversionRunning());
        QCOMPARE(Text(dlg, IDC_SUCCEEDED), QString("1"));
        QVERIFY(fs::exists(m_result / "sub" / "only.bmp"));
    }

    // Close while the worker is held inside a job: the dialog ends at once,
    // the run is stopped as by Break, the result being written is removed,
    // and nothing more is shown or converted.
    void closeDuringJob() {
        WriteBmp(m_source / "a.bmp", 4, 4);
        WriteBmp(m_source / "c.bmp", 4, 4);
        CConverterDlg dlg;
        CGate gate(m_source / "b-gate.bmp");  // released before the dialog waits for the worker
        dlg.show();
        SetFolders(dlg);
        CBoxWatcher boxes;
        Button(dlg, IDOK)->click();
        QTRY_VERIFY_WITH_TIMEOUT(gate.Entered(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(Text(dlg, IDC_TRANSFERRED), QString("1"), 20000);
        // Stands for the result the worker is writing; named, so that there
        // is a file to remove.
        UseUnnamedTemporaryFiles(false);
        CTemporaryFile pending;
        std::string reason;
        QVERIFY(pending.Create((m_result / "b-gate.bmp").string(), &reason));
        QVERIFY(fs::exists(pending.GetPath()));

        Button(dlg, IDCANCEL)->click();
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(IsConversionRunning());  // still held: the dialog did not wait
        QVERIFY(g_stopRequested);
        QVERIFY(!fs::exists(pending.GetPath()));
        UseUnnamedTemporaryFiles(true);

        gate.Release();
        QTRY_VERIFY_WITH_TIMEOUT(!IsConversionRunning(), 20000);
        QTest::qWait(50);
        QVERIFY(boxes.seen.empty());
        QVERIFY(fs::exists(m_result / "a.bmp"));
        QVERIFY(!fs::exists(m_result / "c.bmp"));
    }

    // A dialog destroyed while a run goes on waits for the worker first.
    void destroyDuringRun() {
        MakeManyImages(40);
        auto dlg = std::make_unique<CConverterDlg>();
        CGate gate(m_source / "a-gate.bmp");  // the first job
        dlg->show();
        SetFolders(*dlg);
        CBoxWatcher boxes;
        Button(*dlg, IDOK)->click();
        QTRY_VERIFY_WITH_TIMEOUT(gate.Entered(), 20000);
        gate.Release();
        dlg.reset();
        QVERIFY(!IsConversionRunning());
        QVERIFY(GetProgressHost() == nullptr);
    }
};

QTEST_MAIN(UiRunTest)
#include "ui_run_test.moc"
