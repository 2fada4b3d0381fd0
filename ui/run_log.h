// Where the run is and what it met, below the dialog's own layout: a status
// line under the progress bar with the file just done, images per second and
// the time left (imgconv's progress line's words, refreshed as the counters
// are), and the run's log, whose lines the run controller words (each failed
// file with its reason, each warning, each folder not read, the links and
// passed-over lines). Copy puts the log on the clipboard; Save writes it, one
// entry a line, to the text file a chooser names; both rest while the log is
// empty, so that Tab, which reaches them after the dialog's own controls,
// passes them by until then. The status line shows the file system's UTF-8,
// line breaks escaped.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class CDialogUnits;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class CRunLog : public QWidget {
    Q_OBJECT
public:
    // Returns the file the log is saved to, or empty when cancelled.
    using SaveChooser = std::function<QString(QWidget* owner, const QString& title)>;

    explicit CRunLog(QWidget* parent);

    // Lays the controls out across `width`, the status line from `statusLeft`
    // on; the widget takes the height they need.
    void initialize(const CDialogUnits& units, int width, int statusLeft);
    void SetSaveChooser(SaveChooser chooser) { m_chooseFile = std::move(chooser); }

    // A new run: the log and the status line start empty, the clock at zero.
    void StartRun();
    // The scan is done; the pace counts from here.
    void BeginJobs();
    void ShowTotal(int32_t n);
    void ShowTransferred(int32_t n);
    void JobDone(const std::string& sourceFile);
    // The run has ended: the status line goes.
    void EndRun();

    // One line of the log, as UTF-8.
    void AddLine(const std::string& line);

    QString Text() const;
    // Copy and Save, the order Tab takes them in.
    QList<QWidget*> TabStops() const;
    // Writes the log to `path`; false when the file cannot be written.
    bool SaveTo(const QString& path) const;

private:
    void UpdateStatus();
    void OnSave();
    void EnableButtons();

    QLabel* m_status = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_save = nullptr;
    SaveChooser m_chooseFile;
    QElapsedTimer m_clock;
    int32_t m_total = 0;
    int32_t m_done = 0;
    std::string m_current;  // the source of the job done last
};
