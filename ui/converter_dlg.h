// The main dialog "Image converter": source and result folders, size, fill,
// type and naming options, Convert / Break / Close, the four counters with a
// progress bar, and the "Error images" list. Convert (or Enter) first checks
// the input and names the first faulty field in a warning box; it then packs
// the settings, with both folders made absolute, into a ConvertParams block and
// hands it to its run controller (CRunController), which owns the run and
// tells the dialog, its view, what to show; the dialog keeps no run state. The
// dialog's thread never waits for the worker: a Convert while a stopped worker
// is still ending starts when the worker's end event comes. Close during a run
// stops it as Break does, removes the result being written and closes at once;
// the program then ends without waiting for the worker (CConverterApp). The
// dialog's own menu (right-click on its free area, or F1) holds "About Image
// converter...": name, version and licence.
//
// "More options" shows a group below that layout, hidden at start
// (CMoreOptionsGroup), with the command line's other options and the imgconv
// command that does what the dialog is set to. The counters hold nine digits;
// the worker's counter reports are batched (CGuiThreadHost). Below the
// layout, the run's status line and log (CRunLog). The layout is
// dialog_layout's, the input checks input_checks', the choosers qt_choosers'.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "convert/progress.h"
#include "convert/request.h"
#include "ui/control_ids.h"
#include "ui/input_checks.h"
#include "ui/run_controller.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class CColorSwatchButton;
class CErrorImageList;
class CFolderEdit;
class CMoreOptionsGroup;
class CPreviewWindow;
class CRunLog;

class CConverterDlg : public QDialog, private IRunView {
    Q_OBJECT
public:
    // The dialogs the browse and Choose buttons open; tests put their own in.
    // A folder chooser opens at `start` (empty: wherever it likes) and returns
    // the chosen folder, or empty when cancelled; a colour chooser opens at
    // `initial` and returns an invalid colour when cancelled.
    using FolderChooser =
        std::function<QString(QWidget* owner, const QString& title, const QString& start)>;
    using ColorChooser = std::function<QColor(QWidget* owner, const QColor& initial)>;

    explicit CConverterDlg(QWidget* parent = nullptr);
    ~CConverterDlg() override;

    // The control with the given id (ConverterControlId), or null.
    QWidget* Control(int id) const;

    // The request that Convert would start with the dialog's current settings;
    // null when a folder, made absolute, does not fit the request.
    std::unique_ptr<ConvertParams> BuildRequest() const;

    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    void SetColorChooser(ColorChooser chooser) { m_chooseColor = std::move(chooser); }

    // Close, Escape and the close box. During a run the worker is stopped as by
    // Break, the temporary file of the result it writes is removed, and the
    // dialog ends at once, leaving the worker to end with the program.
    void reject() override;

private slots:
    void OnConvert();
    void OnBreak();
    void OnBrowseSource();
    void OnBrowseResult();
    void OnChooseColor();
    void OnAbout();
    void OnMoreOptions(bool shown);
    void UpdateCommandLine();

private:
    // IRunView, called by m_run.
    void ShowRunStarted() override;
    void ShowStartRefused() override;
    void ShowCounter(RunCounter counter, int32_t n) override;
    void ShowJobsBegun() override;
    void ShowJobDone(const std::string& sourceFile) override;
    void AddErrorImage(const std::string& path, const std::string& reason) override;
    void AddLogLine(const std::string& line) override;
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    void ShowRunEnded(bool nextWaits) override;

    void CreateControls();
    // The status line and the log, below the layout; the dialog grows to hold them.
    void CreateRunLog();
    void CreateMoreOptions();
    // Widens the counters to nine digits; the second column moves right.
    void WidenCounters();
    void SetTabOrder();
    template <typename Widget>
    Widget* Find(int id) const;
    // The first field, in the dialog's order, that a run cannot start with.
    std::optional<InputProblem> FindInputProblem() const;
    // The extension the radio buttons choose.
    const char* RadioExtension() const;
    void Browse(CFolderEdit* field);

    std::map<int, QWidget*> m_controls;
    CFolderEdit* m_sourceFolder = nullptr;
    CFolderEdit* m_resultFolder = nullptr;
    QLineEdit* m_height = nullptr;
    QLineEdit* m_width = nullptr;
    QCheckBox* m_convertToSize = nullptr;
    QCheckBox* m_fillFreeArea = nullptr;
    QCheckBox* m_convertToType = nullptr;
    QCheckBox* m_convertNames = nullptr;
    QButtonGroup* m_targetType = nullptr;
    CColorSwatchButton* m_chooseColorButton = nullptr;
    CErrorImageList* m_errorImages = nullptr;
    QProgressBar* m_progress = nullptr;
    QLineEdit* m_total = nullptr;
    QLineEdit* m_transferred = nullptr;
    QLineEdit* m_succeeded = nullptr;
    QLineEdit* m_failed = nullptr;
    QPushButton* m_convert = nullptr;
    QPushButton* m_moreOptions = nullptr;
    CMoreOptionsGroup* m_moreGroup = nullptr;
    CPreviewWindow* m_preview = nullptr;  // made when first asked for
    CRunLog* m_runLog = nullptr;
    int m_partHeight = 0;  // the dialog's height with the group hidden

    FolderChooser m_chooseFolder;
    ColorChooser m_chooseColor;

    // Made after the controls and ended before them: its reports reach them.
    std::unique_ptr<CRunController> m_run;
};
