#include "ui/converter_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "ui/color_swatch_button.h"

namespace {

const char* const kCaption = "Image converter";

enum class Kind {
    Group,
    Label,
    Edit,
    Counter,
    Button,
    DefaultButton,
    Check,
    Radio,
    List,
    Picture,
    Swatch
};

// The dialog's controls in tab order, placed in dialog units.
struct ControlSpec {
    int id;  // 0 for controls nothing refers to
    Kind kind;
    const char* text;  // the resource path for pictures and icons
    int x, y, cx, cy;
    const char* name;
    bool tabStop;
};

constexpr ControlSpec kControls[] = {
    {0, Kind::Group, "Image folders", 7, 7, 224, 55, "imageFoldersGroup", false},
    {0, Kind::Label, "Source folder", 19, 22, 44, 8, "sourceFolderLabel", false},
    {IDC_SOURCE_FOLDER, Kind::Edit, "", 69, 20, 127, 14, "sourceFolderEdit", true},
    {0, Kind::Label, "Result folder", 20, 39, 42, 8, "resultFolderLabel", false},
    {IDC_RESULT_FOLDER, Kind::Edit, "", 69, 39, 128, 14, "resultFolderEdit", true},
    {IDC_BROWSE_SOURCE, Kind::Button, ":/images/icon136.png", 196, 20, 15, 14, "browseSourceButton",
     false},
    {IDC_BROWSE_RESULT, Kind::Button, ":/images/icon137.png", 196, 39, 15, 14, "browseResultButton",
     false},
    {0, Kind::Group, "Size options", 7, 62, 224, 90, "sizeOptionsGroup", false},
    {IDC_CONVERT_TO_SIZE, Kind::Check, "Convert to size", 19, 76, 65, 10, "convertToSizeCheck",
     true},
    {0, Kind::Label, "Height", 86, 88, 22, 8, "heightLabel", false},
    {IDC_HEIGHT, Kind::Edit, "", 111, 88, 40, 14, "heightEdit", true},
    {0, Kind::Label, "Width", 87, 107, 20, 8, "widthLabel", false},
    {IDC_WIDTH, Kind::Edit, "", 111, 106, 40, 14, "widthEdit", true},
    {IDC_FILL_FREE_AREA, Kind::Check, "Fill free area with color", 20, 129, 89, 10,
     "fillFreeAreaCheck", true},
    {IDC_CHOOSE_COLOR, Kind::Swatch, "Choose", 112, 131, 39, 14, "chooseColorButton", false},
    {0, Kind::Group, "Convertion options", 7, 153, 224, 61, "convertionOptionsGroup", false},
    {IDC_CONVERT_TO_TYPE, Kind::Check, "Convert to type", 19, 170, 67, 10, "convertToTypeCheck",
     true},
    {IDC_TYPE_BMP, Kind::Radio, "bmp", 83, 184, 29, 10, "bmpRadio", false},
    {IDC_TYPE_JPEG, Kind::Radio, "jpeg", 83, 196, 30, 10, "jpegRadio", false},
    {IDC_TYPE_GIF, Kind::Radio, "gif", 119, 184, 24, 10, "gifRadio", false},
    {IDC_TYPE_PNG, Kind::Radio, "png", 119, 197, 28, 10, "pngRadio", false},
    {IDC_ERROR_IMAGES, Kind::List, "", 240, 15, 187, 213, "errorImagesList", false},
    {0, Kind::Group, "Misc", 7, 216, 224, 43, "miscGroup", false},
    {IDC_CONVERT_NAMES, Kind::Check, "Convert names (1.bmp, 2.bmp, ...)", 20, 234, 129, 10,
     "convertNamesCheck", true},
    {0, Kind::Label, "Error images", 242, 7, 41, 8, "errorImagesLabel", false},
    {0, Kind::Picture, ":/images/bitmap132.png", 7, 259, 223, 34, "bannerPicture", false},
    {0, Kind::Group, "Processing", 239, 255, 187, 38, "processingGroup", false},
    {0, Kind::Label, "Total", 250, 266, 17, 8, "totalLabel", false},
    {0, Kind::Label, "Transfered", 250, 277, 36, 8, "transferredLabel", false},
    {0, Kind::Label, "Transfered successfully", 321, 266, 76, 8, "succeededLabel", false},
    {0, Kind::Label, "Transfered with error", 321, 277, 70, 8, "failedLabel", false},
    {0, Kind::Group, "", 231, 7, 8, 286, "dividerGroup", false},
    {IDC_TOTAL, Kind::Counter, "", 289, 264, 25, 12, "totalEdit", false},
    {IDC_TRANSFERRED, Kind::Counter, "", 289, 275, 25, 12, "transferredEdit", false},
    {IDC_SUCCEEDED, Kind::Counter, "", 398, 264, 25, 12, "succeededEdit", false},
    {IDC_FAILED, Kind::Counter, "", 398, 275, 25, 12, "failedEdit", false},
    {IDOK, Kind::DefaultButton, "Convert", 241, 236, 55, 16, "convertButton", true},
    {IDC_BREAK, Kind::Button, "Break", 306, 236, 55, 16, "breakButton", true},
    {IDCANCEL, Kind::Button, "Close", 370, 236, 55, 16, "closeButton", true},
};

constexpr int kDialogWidth = 434;
constexpr int kDialogHeight = 303;
constexpr int kResourceFontPoints = 8;

// Dialog units scale with the dialog's font: a horizontal unit is a quarter
// of the average character width, a vertical unit an eighth of the height.
class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        const int letters =
            metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        m_baseX = (letters / 26 + 1) / 2;
        m_baseY = metrics.height();
    }
    int X(int units) const { return (units * m_baseX + 2) / 4; }
    int Y(int units) const { return (units * m_baseY + 4) / 8; }
    QRect Rect(const ControlSpec& c) const { return QRect(X(c.x), Y(c.y), X(c.cx), Y(c.cy)); }

private:
    int m_baseX;
    int m_baseY;
};

// The colour chooser's custom colours: black at start, kept while the
// program runs and never stored.
std::array<QColor, 16> g_customColors = [] {
    std::array<QColor, 16> colors;
    colors.fill(Qt::black);
    return colors;
}();

QString ChooseFolderWithQt(QWidget* owner, const QString& title) {
    return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
}

QColor ChooseColorWithQt(QWidget* owner) {
    // Qt keeps custom colours of its own across program starts; ours replace them.
    for (int i = 0; i < int(g_customColors.size()); ++i) {
        QColorDialog::setCustomColor(i, g_customColors[size_t(i)]);
    }
    const QColor chosen = QColorDialog::getColor(Qt::black, owner);
    for (int i = 0; i < int(g_customColors.size()); ++i) {
        g_customColors[size_t(i)] = QColorDialog::customColor(i);
    }
    return chosen;
}

bool IsBlank(QChar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// At most 99 characters read as a decimal integer: leading blanks, an
// optional sign, then digits up to the first non-digit; no digits gives 0.
// Values beyond int32 are clamped rather than wrapped.
int32_t ReadDecimal(const QString& fullText) {
    const QString text = fullText.left(99);
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i].unicode() - '0'), kLimit);
    }
    if (negative) {
        return int32_t(-value);
    }
    return int32_t(std::min(value, kLimit - 1));
}

// The text in the file system's encoding, cut to fit with its NUL; a cut never
// splits a multi-byte character (Qt's 8-bit file names are UTF-8).
void CopyFolderText(char (&dest)[260], const QString& text) {
    const QByteArray bytes = QFile::encodeName(text);
    qsizetype n = std::min<qsizetype>(bytes.size(), sizeof dest - 1);
    if (n < bytes.size()) {
        while (n > 0 && (uint8_t(bytes[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    std::memcpy(dest, bytes.constData(), size_t(n));
}

}  // namespace

CConverterDlg::CConverterDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_chooseFolder(ChooseFolderWithQt),
      m_chooseColor(ChooseColorWithQt),
      m_host(this, *this) {
    setWindowTitle(kCaption);
    QIcon icon(":/images/icon128-32.png");
    icon.addFile(":/images/icon134.png");  // the small icon
    setWindowIcon(icon);
    QFont dialogFont = font();
    dialogFont.setPointSize(kResourceFontPoints);
    setFont(dialogFont);
    CreateControls();

    m_workerPoll.setInterval(20);
    connect(&m_workerPoll, &QTimer::timeout, this, &CConverterDlg::OnWorkerPoll);
    m_sourceFolder->setFocus();
    SetProgressHost(&m_host);
}

CConverterDlg::~CConverterDlg() {
    m_pendingRequest.reset();
    if (GetProgressHost() == &m_host) {
        SetProgressHost(nullptr);
    }
    if (IsConversionRunning()) {
        StopWorkerAndWait();
    }
}

void CConverterDlg::CreateControls() {
    const CDialogUnits units(font());
    setFixedSize(units.X(kDialogWidth), units.Y(kDialogHeight));
    m_targetType = new QButtonGroup(this);
    QWidget* previousTabStop = nullptr;
    for (const ControlSpec& c : kControls) {
        const QString text = QString::fromUtf8(c.text);
        QWidget* widget = nullptr;
        switch (c.kind) {
            case Kind::Group:
                widget = new QGroupBox(text, this);
                break;
            case Kind::Label:
                widget = new QLabel(text, this);
                break;
            case Kind::Edit:
                widget = new QLineEdit(this);
                break;
            case Kind::Counter: {
                auto* counter = new QLineEdit(this);
                counter->setReadOnly(true);
                widget = counter;
                break;
            }
            case Kind::Button:
            case Kind::DefaultButton: {
                auto* button = new QPushButton(this);
                if (text.startsWith(':')) {
                    button->setIcon(QIcon(text));
                    button->setIconSize(QSize(16, 16));
                } else {
                    button->setText(text);
                }
                // A focused push button takes Enter, as in any dialog; elsewhere
                // Enter goes to the default button, Convert.
                button->setDefault(c.kind == Kind::DefaultButton);
                widget = button;
                break;
            }
            case Kind::Swatch:
                widget = new CColorSwatchButton(text, this);
                break;
            case Kind::Check:
                widget = new QCheckBox(text, this);
                break;
            case Kind::Radio: {
                auto* radio = new QRadioButton(text, this);
                m_targetType->addButton(radio, c.id - IDC_TYPE_BMP);
                widget = radio;
                break;
            }
            case Kind::List: {
                auto* list = new QListWidget(this);
                list->setSortingEnabled(true);
                // Long paths scroll sideways.
                list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                widget = list;
                break;
            }
            case Kind::Picture: {
                auto* picture = new QLabel(this);
                picture->setPixmap(QPixmap(text));
                picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                widget = picture;
                break;
            }
        }
        widget->setObjectName(c.name);
        QRect geometry = units.Rect(c);
        if (c.kind == Kind::Picture) {
            geometry.setSize(static_cast<QLabel*>(widget)->pixmap().size());
        }
        widget->setGeometry(geometry);
        if (c.id != 0) {
            widget->setProperty("controlId", c.id);
            m_controls[c.id] = widget;
        }
        if (c.tabStop) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr) {
                setTabOrder(previousTabStop, widget);
            }
            previousTabStop = widget;
        } else if (widget->focusPolicy() != Qt::NoFocus) {
            widget->setFocusPolicy(Qt::ClickFocus);
        }
    }

    m_sourceFolder = Find<QLineEdit>(IDC_SOURCE_FOLDER);
    m_resultFolder = Find<QLineEdit>(IDC_RESULT_FOLDER);
    m_height = Find<QLineEdit>(IDC_HEIGHT);
    m_width = Find<QLineEdit>(IDC_WIDTH);
    m_convertToSize = Find<QCheckBox>(IDC_CONVERT_TO_SIZE);
    m_fillFreeArea = Find<QCheckBox>(IDC_FILL_FREE_AREA);
    m_convertToType = Find<QCheckBox>(IDC_CONVERT_TO_TYPE);
    m_convertNames = Find<QCheckBox>(IDC_CONVERT_NAMES);
    m_chooseColorButton = Find<CColorSwatchButton>(IDC_CHOOSE_COLOR);
    m_errorImages = Find<QListWidget>(IDC_ERROR_IMAGES);
    m_total = Find<QLineEdit>(IDC_TOTAL);
    m_transferred = Find<QLineEdit>(IDC_TRANSFERRED);
    m_succeeded = Find<QLineEdit>(IDC_SUCCEEDED);
    m_failed = Find<QLineEdit>(IDC_FAILED);
    m_convert = Find<QPushButton>(IDOK);
    m_targetType->button(0)->setChecked(true);

    connect(m_convert, &QPushButton::clicked, this, &CConverterDlg::OnConvert);
    connect(Find<QPushButton>(IDC_BREAK), &QPushButton::clicked, this, &CConverterDlg::OnBreak);
    connect(Find<QPushButton>(IDCANCEL), &QPushButton::clicked, this, &CConverterDlg::reject);
    connect(Find<QPushButton>(IDC_BROWSE_SOURCE), &QPushButton::clicked, this,
            &CConverterDlg::OnBrowseSource);
    connect(Find<QPushButton>(IDC_BROWSE_RESULT), &QPushButton::clicked, this,
            &CConverterDlg::OnBrowseResult);
    connect(m_chooseColorButton, &QPushButton::clicked, this, &CConverterDlg::OnChooseColor);
}

template <typename Widget>
Widget* CConverterDlg::Find(int id) const {
    return qobject_cast<Widget*>(Control(id));
}

QWidget* CConverterDlg::Control(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

std::unique_ptr<ConvertParams> CConverterDlg::BuildRequest() const {
    auto request = std::make_unique<ConvertParams>();  // value-initialised: all zero
    ConvertSettings& settings = request->settings;
    settings.resize = m_convertToSize->isChecked();
    settings.options.convertType = m_convertToType->isChecked();
    settings.options.convertNames = m_convertNames->isChecked();
    settings.options.fillFreeArea = m_fillFreeArea->isChecked();
    settings.fillColor = g_fillColor;
    settings.height = ReadDecimal(m_height->text());
    settings.width = ReadDecimal(m_width->text());
    static const char* const kExtensions[] = {"bmp", "jpg", "gif", "png"};
    const int targetType = m_targetType->checkedId();
    if (targetType >= 0 && targetType < int(std::size(kExtensions))) {
        std::memcpy(settings.options.targetExt, kExtensions[targetType], 3);
    }
    CopyFolderText(request->sourceFolder, m_sourceFolder->text());
    CopyFolderText(request->resultFolder, m_resultFolder->text());
    return request;
}

void CConverterDlg::OnConvert() {
    m_convert->setEnabled(false);
    std::unique_ptr<ConvertParams> request = BuildRequest();
    // An empty folder would make the engine walk, or write at, the file system's root.
    const char* emptyFolder = request->sourceFolder[0] == '\0'   ? "Source folder"
                              : request->resultFolder[0] == '\0' ? "Result folder"
                                                                 : nullptr;
    if (emptyFolder != nullptr) {
        QMessageBox::warning(this, kCaption,
                             QString("The \"%1\" is empty. Name a folder first.").arg(emptyFolder));
        m_convert->setEnabled(true);
        return;
    }
    if (IsConversionRunning()) {
        // A stopped worker is still finishing its job; start once it has returned.
        m_pendingRequest = std::move(request);
        m_workerPoll.start();
        return;
    }
    StartRun(std::move(request));
}

void CConverterDlg::StartRun(std::unique_ptr<ConvertParams> request) {
    m_errorImages->clear();
    ShowTotal(0);
    ShowTransferred(0);
    ShowSucceeded(0);
    ShowFailed(0);
    SetProgressHost(&m_host);
    // StartConversion clears the stop flag once no worker runs.
    if (!StartConversion(request.get())) {
        QMessageBox::critical(this, kCaption, "The conversion could not be started.");
        m_convert->setEnabled(true);
        return;
    }
    request.release();  // the worker owns and frees it now
}

void CConverterDlg::OnBreak() {
    m_pendingRequest.reset();
    m_convert->setEnabled(!m_closing);
    g_stopRequested = true;
}

void CConverterDlg::reject() {
    m_pendingRequest.reset();
    if (!IsConversionRunning()) {
        m_workerPoll.stop();
        QDialog::reject();
        return;
    }
    if (m_closing) {
        return;
    }
    // Stop as Break does, drop the run's remaining reports (no closing box once
    // the user has closed), and end the dialog when the worker has returned.
    m_closing = true;
    g_stopRequested = true;
    if (GetProgressHost() == &m_host) {
        SetProgressHost(nullptr);
    }
    m_convert->setEnabled(false);
    m_workerPoll.start();
}

void CConverterDlg::OnWorkerPoll() {
    if (IsConversionRunning()) {
        return;
    }
    m_workerPoll.stop();
    if (m_closing) {
        m_closing = false;
        m_convert->setEnabled(true);
        QDialog::reject();
    } else if (m_pendingRequest) {
        StartRun(std::move(m_pendingRequest));
    }
}

void CConverterDlg::StopWorkerAndWait() {
    // Only when the dialog is destroyed without having been closed. Events are
    // still processed, since the worker may be waiting for one of its calls.
    g_stopRequested = true;
    while (IsConversionRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

void CConverterDlg::OnBrowseSource() {
    m_sourceFolder->setText(m_chooseFolder(this, "Choose a folder"));
}

void CConverterDlg::OnBrowseResult() {
    m_resultFolder->setText(m_chooseFolder(this, "Choose a folder"));
}

void CConverterDlg::OnChooseColor() {
    const QColor chosen = m_chooseColor(this);
    if (chosen.isValid()) {
        g_fillColor = RGB(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()));
        m_chooseColorButton->repaint();
    }
}

void CConverterDlg::ShowTotal(int32_t n) {
    m_total->setText(QString::number(n));
}

void CConverterDlg::ShowTransferred(int32_t n) {
    m_transferred->setText(QString::number(n));
}

void CConverterDlg::ShowSucceeded(int32_t n) {
    m_succeeded->setText(QString::number(n));
}

void CConverterDlg::ShowFailed(int32_t n) {
    m_failed->setText(QString::number(n));
}

void CConverterDlg::AddErrorImage(const std::string& text, const std::string&) {
    m_errorImages->addItem(QFile::decodeName(QByteArray::fromStdString(text)));
}

void CConverterDlg::EnableConvert() {
    // A run waiting to start, or a close in progress, keeps Convert disabled.
    if (!m_pendingRequest && !m_closing) {
        m_convert->setEnabled(true);
    }
}

void CConverterDlg::ShowMessage(const std::string& text, const std::string& caption,
                                MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Question ? QMessageBox::Question : QMessageBox::Warning,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                    this);
    box.exec();
}
