// The main dialog "Image converter": source and result folders, size, fill,
// type and naming options, Convert / Break / Close, the four counters with a
// progress bar, and the "Error images" list. Convert (or Enter) first checks
// the input and names the first faulty field in a warning box; it then packs
// the settings, with both folders made absolute, into a ConvertParams block and
// starts the engine's worker. The worker reports back through this dialog's
// progress host, whose calls run on the dialog's thread while the worker
// waits. The dialog thread never waits for the worker: a Convert while a
// stopped worker is still ending is carried out by polling. Close during a run
// stops it as Break does, removes the result being written and closes at once;
// the program then ends without waiting for the worker (CConverterApp). The
// dialog's own menu (right-click on its free area, or F1) holds "About Image
// converter...": name, version and licence.
//
// "More options" shows a group below that layout, hidden at start, with the
// command line's options (resampling, quality and lossless, the result types
// beyond the four radio buttons, orientation, metadata, GPS removal,
// shrink-only, transparency put on a background or kept, sRGB, file dates,
// all formats, no-clobber with its "Skipped" counter) and the imgconv command
// that does what the dialog is set to. Left at their defaults they change nothing. The
// counters hold nine digits; the worker's counter reports are batched
// (CGuiThreadHost).
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "convert/progress.h"
#include "convert/request.h"
#include "ui/gui_thread_host.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class CColorSwatchButton;
class CErrorImageList;
class CFolderEdit;

// Control ids of the dialog's controls.
enum ConverterControlId {
    IDOK = 1,      // "Convert"
    IDCANCEL = 2,  // "Close"
    IDC_SOURCE_FOLDER = 1000,
    IDC_RESULT_FOLDER = 1001,
    IDC_BROWSE_SOURCE = 1002,
    IDC_BROWSE_RESULT = 1005,
    IDC_CONVERT_TO_SIZE = 1006,
    IDC_HEIGHT = 1007,
    IDC_WIDTH = 1008,
    IDC_CONVERT_TO_TYPE = 1009,
    IDC_TYPE_BMP = 1010,
    IDC_TYPE_JPEG = 1011,
    IDC_TYPE_GIF = 1012,
    IDC_TYPE_PNG = 1013,
    IDC_ERROR_IMAGES = 1016,
    IDC_CONVERT_NAMES = 1017,
    IDC_BREAK = 1018,
    IDC_TOTAL = 1019,
    IDC_TRANSFERRED = 1020,
    IDC_SUCCEEDED = 1021,
    IDC_FAILED = 1022,
    IDC_FILL_FREE_AREA = 1024,
    IDC_CHOOSE_COLOR = 1025,
    // "More options" and its group.
    IDC_MORE_OPTIONS = 1100,
    IDC_RESAMPLING = 1101,
    IDC_QUALITY = 1102,
    IDC_AUTO_ORIENT = 1103,
    IDC_KEEP_METADATA = 1104,
    IDC_SHRINK_ONLY = 1105,
    IDC_BACKGROUND = 1106,
    IDC_CHOOSE_BACKGROUND = 1107,
    IDC_NO_CLOBBER = 1108,
    IDC_SKIPPED = 1109,
    IDC_COMMAND_LINE = 1110,
    IDC_COPY_COMMAND_LINE = 1111,
    IDC_OTHER_TYPE = 1112,
    IDC_LOSSLESS = 1113,
    IDC_TO_SRGB = 1114,
    IDC_STRIP_GPS = 1115,
    IDC_KEEP_DATES = 1116,
    IDC_ALL_FORMATS = 1117,
    IDC_KEEP_ALPHA = 1118,
};

class CConverterDlg : public QDialog, private IProgressHost {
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
    void OnWorkerPoll();
    void OnAbout();
    void OnMoreOptions(bool shown);
    void OnChooseBackground();
    void UpdateCommandLine();

private:
    // IProgressHost, called on the dialog's thread (through m_host from the worker).
    void ShowTotal(int32_t n) override;
    void ShowTransferred(int32_t n) override;
    void ShowSucceeded(int32_t n) override;
    void ShowFailed(int32_t n) override;
    void ShowSkipped(int32_t n) override;
    void AddErrorImage(const std::string& text, const std::string& reason) override;
    void EnableConvert() override;
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;

    struct InputProblem {
        QWidget* field;
        QString text;
    };

    void CreateControls();
    void CreateMoreOptions();
    void Register(QWidget* widget, int id, const char* name);
    // Widens the counters to nine digits; the second column moves right.
    void WidenCounters();
    void SetTabOrder();
    template <typename Widget>
    Widget* Find(int id) const;
    // The first field, in the dialog's order, that a run cannot start with.
    std::optional<InputProblem> FindInputProblem() const;
    std::optional<InputProblem> FindQualityProblem() const;
    ConvertExtras ReadExtras() const;
    // The result type's extension: "Other type" when one is chosen there,
    // else the radio buttons'.
    const char* TargetExtension() const;
    void StartRun(std::unique_ptr<ConvertParams> request);
    void StopWorkerAndWait();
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
    QGroupBox* m_moreGroup = nullptr;
    QComboBox* m_resampling = nullptr;
    QComboBox* m_otherType = nullptr;
    QLineEdit* m_quality = nullptr;
    QLineEdit* m_skipped = nullptr;
    QLabel* m_skippedLabel = nullptr;
    QLineEdit* m_commandLine = nullptr;
    CColorSwatchButton* m_chooseBackground = nullptr;
    COLORREF m_background = RGB(255, 255, 255);
    int m_partHeight = 0;  // the dialog's height with the group hidden

    FolderChooser m_chooseFolder;
    ColorChooser m_chooseColor;

    CGuiThreadHost m_host;
    // A Convert pressed while a stopped worker was still ending.
    std::unique_ptr<ConvertParams> m_pendingRequest;
    QTimer m_workerPoll;
};
