// The main dialog "Image converter": source and result folders, size, fill,
// type and naming options, Convert / Break / Close, the four counters and the
// sorted "Error images" list. Convert packs the settings into a ConvertParams
// block and starts the engine's worker; the worker reports back through this
// dialog's progress host, whose calls run on the dialog's thread while the
// worker waits. The dialog thread never waits for the worker: a Convert while a
// stopped worker is still ending, and a close during a run, are carried out by
// polling until the worker has returned, with the event loop running.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "convert/progress.h"
#include "convert/request.h"
#include "ui/gui_thread_host.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class CColorSwatchButton;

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
};

class CConverterDlg : public QDialog, private IProgressHost {
    Q_OBJECT
public:
    // The dialogs the browse and Choose buttons open; tests put their own in.
    // A folder chooser returns the chosen folder, or empty when cancelled; a
    // colour chooser returns an invalid colour when cancelled.
    using FolderChooser = std::function<QString(QWidget* owner, const QString& title)>;
    using ColorChooser = std::function<QColor(QWidget* owner)>;

    explicit CConverterDlg(QWidget* parent = nullptr);
    ~CConverterDlg() override;

    // The control with the given id (ConverterControlId), or null.
    QWidget* Control(int id) const;

    // The request that Convert would start with the dialog's current settings.
    std::unique_ptr<ConvertParams> BuildRequest() const;

    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    void SetColorChooser(ColorChooser chooser) { m_chooseColor = std::move(chooser); }

    // Close, Escape and the close box. During a run the worker is stopped as by
    // Break and the dialog ends once it has returned.
    void reject() override;

private slots:
    void OnConvert();
    void OnBreak();
    void OnBrowseSource();
    void OnBrowseResult();
    void OnChooseColor();
    void OnWorkerPoll();

private:
    // IProgressHost, called on the dialog's thread (through m_host from the worker).
    void ShowTotal(int32_t n) override;
    void ShowTransferred(int32_t n) override;
    void ShowSucceeded(int32_t n) override;
    void ShowFailed(int32_t n) override;
    void AddErrorImage(const std::string& text, const std::string& reason) override;
    void EnableConvert() override;
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;

    void CreateControls();
    template <typename Widget>
    Widget* Find(int id) const;
    void StartRun(std::unique_ptr<ConvertParams> request);
    void StopWorkerAndWait();

    std::map<int, QWidget*> m_controls;
    QLineEdit* m_sourceFolder = nullptr;
    QLineEdit* m_resultFolder = nullptr;
    QLineEdit* m_height = nullptr;
    QLineEdit* m_width = nullptr;
    QCheckBox* m_convertToSize = nullptr;
    QCheckBox* m_fillFreeArea = nullptr;
    QCheckBox* m_convertToType = nullptr;
    QCheckBox* m_convertNames = nullptr;
    QButtonGroup* m_targetType = nullptr;
    CColorSwatchButton* m_chooseColorButton = nullptr;
    QListWidget* m_errorImages = nullptr;
    QLineEdit* m_total = nullptr;
    QLineEdit* m_transferred = nullptr;
    QLineEdit* m_succeeded = nullptr;
    QLineEdit* m_failed = nullptr;
    QPushButton* m_convert = nullptr;

    FolderChooser m_chooseFolder;
    ColorChooser m_chooseColor;

    CGuiThreadHost m_host;
    // A Convert pressed while a stopped worker was still ending.
    std::unique_ptr<ConvertParams> m_pendingRequest;
    bool m_closing = false;
    QTimer m_workerPoll;
};
