#include "ui/converter_dlg.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QThread>
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/files.h"
#include "platform/result_file.h"
#include "ui/color_swatch_button.h"
#include "ui/command_line_text.h"
#include "ui/error_image_list.h"
#include "ui/folder_edit.h"
#include "version.h"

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
    Swatch,
    Progress,
    Toggle,  // a push button that stays down while its group is shown
    Combo,   // choices separated by '|'
};

// The dialog's controls in the resource's order, placed in dialog units.
struct ControlSpec {
    int id;  // 0 for controls nothing refers to
    Kind kind;
    const char* text;  // the resource path for pictures and icons
    int x, y, cx, cy;
    const char* name;
};

constexpr ControlSpec kControls[] = {
    {0, Kind::Group, "Image folders", 7, 7, 224, 55, "imageFoldersGroup"},
    {0, Kind::Label, "Source folder", 19, 22, 44, 8, "sourceFolderLabel"},
    {IDC_SOURCE_FOLDER, Kind::Edit, "", 69, 20, 127, 14, "sourceFolderEdit"},
    {0, Kind::Label, "Result folder", 20, 39, 42, 8, "resultFolderLabel"},
    {IDC_RESULT_FOLDER, Kind::Edit, "", 69, 39, 128, 14, "resultFolderEdit"},
    {IDC_BROWSE_SOURCE, Kind::Button, ":/images/icon136.png", 196, 20, 15, 14,
     "browseSourceButton"},
    {IDC_BROWSE_RESULT, Kind::Button, ":/images/icon137.png", 196, 39, 15, 14,
     "browseResultButton"},
    {0, Kind::Group, "Size options", 7, 62, 224, 90, "sizeOptionsGroup"},
    {IDC_CONVERT_TO_SIZE, Kind::Check, "Convert to size", 19, 76, 65, 10, "convertToSizeCheck"},
    {0, Kind::Label, "Height", 86, 88, 22, 8, "heightLabel"},
    {IDC_HEIGHT, Kind::Edit, "", 111, 88, 40, 14, "heightEdit"},
    {0, Kind::Label, "Width", 87, 107, 20, 8, "widthLabel"},
    {IDC_WIDTH, Kind::Edit, "", 111, 106, 40, 14, "widthEdit"},
    {IDC_FILL_FREE_AREA, Kind::Check, "Fill free area with color", 20, 129, 89, 10,
     "fillFreeAreaCheck"},
    {IDC_CHOOSE_COLOR, Kind::Swatch, "Choose", 112, 131, 39, 14, "chooseColorButton"},
    {0, Kind::Group, "Convertion options", 7, 153, 224, 61, "convertionOptionsGroup"},
    {IDC_CONVERT_TO_TYPE, Kind::Check, "Convert to type", 19, 170, 67, 10, "convertToTypeCheck"},
    {IDC_TYPE_BMP, Kind::Radio, "bmp", 83, 184, 29, 10, "bmpRadio"},
    {IDC_TYPE_JPEG, Kind::Radio, "jpeg", 83, 196, 30, 10, "jpegRadio"},
    {IDC_TYPE_GIF, Kind::Radio, "gif", 119, 184, 24, 10, "gifRadio"},
    {IDC_TYPE_PNG, Kind::Radio, "png", 119, 197, 28, 10, "pngRadio"},
    {IDC_ERROR_IMAGES, Kind::List, "", 240, 15, 187, 213, "errorImagesList"},
    {0, Kind::Group, "Misc", 7, 216, 224, 43, "miscGroup"},
    {IDC_CONVERT_NAMES, Kind::Check, "Convert names (1.bmp, 2.bmp, ...)", 20, 234, 129, 10,
     "convertNamesCheck"},
    {IDC_MORE_OPTIONS, Kind::Toggle, "&More options", 157, 231, 66, 14, "moreOptionsButton"},
    {0, Kind::Label, "Error images", 242, 7, 41, 8, "errorImagesLabel"},
    {0, Kind::Picture, ":/images/bitmap132.png", 7, 259, 223, 34, "bannerPicture"},
    {0, Kind::Group, "Processing", 239, 255, 187, 38, "processingGroup"},
    {0, Kind::Label, "Total", 250, 266, 17, 8, "totalLabel"},
    {0, Kind::Label, "Transfered", 250, 277, 36, 8, "transferredLabel"},
    {0, Kind::Label, "Transfered successfully", 321, 266, 76, 8, "succeededLabel"},
    {0, Kind::Label, "Transfered with error", 321, 277, 70, 8, "failedLabel"},
    {0, Kind::Group, "", 231, 7, 8, 286, "dividerGroup"},
    {IDC_TOTAL, Kind::Counter, "", 289, 264, 25, 12, "totalEdit"},
    {IDC_TRANSFERRED, Kind::Counter, "", 289, 275, 25, 12, "transferredEdit"},
    {IDC_SUCCEEDED, Kind::Counter, "", 398, 264, 25, 12, "succeededEdit"},
    {IDC_FAILED, Kind::Counter, "", 398, 275, 25, 12, "failedEdit"},
    // Below the counters, in the free strip at the bottom of "Processing".
    {0, Kind::Progress, "", 250, 288, 173, 3, "progressBar"},
    {IDOK, Kind::DefaultButton, "Convert", 241, 236, 55, 16, "convertButton"},
    {IDC_BREAK, Kind::Button, "Break", 306, 236, 55, 16, "breakButton"},
    {IDCANCEL, Kind::Button, "Close", 370, 236, 55, 16, "closeButton"},
};

// The "More options" group on a grid of label, field, label, field, and a
// last column that takes the spare width. A new option is one more row here
// and one line in ReadExtras (and EquivalentCommandLine).
struct OptionSpec {
    int id;
    Kind kind;
    const char* text;
    int row, column, columnSpan;
    const char* name;
};

constexpr OptionSpec kMoreControls[] = {
    {0, Kind::Label, "&Resampling", 0, 0, 1, "resamplingLabel"},
    {IDC_RESAMPLING, Kind::Combo, "Nearest pixel|Smooth", 0, 1, 1, "resamplingCombo"},
    {0, Kind::Label, "&Quality (JPEG, WebP, AVIF, JPEG XL)", 0, 2, 1, "qualityLabel"},
    {IDC_QUALITY, Kind::Edit, "75", 0, 3, 1, "qualityEdit"},
    {IDC_LOSSLESS, Kind::Check, "L&ossless", 0, 4, 1, "losslessCheck"},
    {0, Kind::Label, "Other &type", 1, 0, 1, "otherTypeLabel"},
    {IDC_OTHER_TYPE, Kind::Combo, "None|WebP|AVIF|JPEG XL|TIFF", 1, 1, 1, "otherTypeCombo"},
    {IDC_ALL_FORMATS, Kind::Check, "Read &all formats", 1, 2, 2, "allFormatsCheck"},
    {IDC_KEEP_DATES, Kind::Check, "Keep f&ile dates", 1, 4, 1, "keepDatesCheck"},
    {IDC_AUTO_ORIENT, Kind::Check, "Turn photos &upright", 2, 0, 2, "autoOrientCheck"},
    {IDC_KEEP_METADATA, Kind::Check, "&Keep colour profile and camera data", 2, 2, 2,
     "keepMetadataCheck"},
    {IDC_STRIP_GPS, Kind::Check, "Remove &GPS position", 2, 4, 1, "stripGpsCheck"},
    {IDC_SHRINK_ONLY, Kind::Check, "S&hrink only", 3, 0, 2, "shrinkOnlyCheck"},
    {IDC_BACKGROUND, Kind::Check, "&Background for transparent pixels", 3, 2, 1, "backgroundCheck"},
    {IDC_CHOOSE_BACKGROUND, Kind::Swatch, "Choose", 3, 3, 1, "chooseBackgroundButton"},
    {IDC_KEEP_ALPHA, Kind::Check, "Keep trans&parency", 3, 4, 1, "keepAlphaCheck"},
    {IDC_NO_CLOBBER, Kind::Check, "&Leave existing results alone", 4, 0, 2, "noClobberCheck"},
    {0, Kind::Label, "Skipped", 4, 2, 1, "skippedLabel"},
    {IDC_SKIPPED, Kind::Counter, "", 4, 3, 1, "skippedEdit"},
    {IDC_TO_SRGB, Kind::Check, "Convert colours to &sRGB", 4, 4, 1, "toSrgbCheck"},
    {0, Kind::Label, "Comman&d line", 5, 0, 1, "commandLineLabel"},
    {IDC_COMMAND_LINE, Kind::Counter, "", 5, 1, 3, "commandLineEdit"},
    {IDC_COPY_COMMAND_LINE, Kind::Button, "Cop&y", 5, 4, 1, "copyCommandLineButton"},
};

// The extensions of "Other type", in its order; its first choice leaves the
// type to the radio buttons.
constexpr const char* kOtherTypeExtensions[] = {nullptr, "webp", "avif", "jxl", "tif"};

// Tab follows the layout. The radio buttons are one stop: Tab reaches only the
// checked one, and the arrow keys move the choice.
constexpr int kTabOrder[] = {
    IDC_SOURCE_FOLDER,
    IDC_BROWSE_SOURCE,
    IDC_RESULT_FOLDER,
    IDC_BROWSE_RESULT,
    IDC_CONVERT_TO_SIZE,
    IDC_HEIGHT,
    IDC_WIDTH,
    IDC_FILL_FREE_AREA,
    IDC_CHOOSE_COLOR,
    IDC_CONVERT_TO_TYPE,
    IDC_TYPE_BMP,
    IDC_TYPE_JPEG,
    IDC_TYPE_GIF,
    IDC_TYPE_PNG,
    IDC_CONVERT_NAMES,
    IDC_MORE_OPTIONS,
    // The group, row by row.
    IDC_RESAMPLING,
    IDC_QUALITY,
    IDC_LOSSLESS,
    IDC_OTHER_TYPE,
    IDC_ALL_FORMATS,
    IDC_KEEP_DATES,
    IDC_AUTO_ORIENT,
    IDC_KEEP_METADATA,
    IDC_STRIP_GPS,
    IDC_SHRINK_ONLY,
    IDC_BACKGROUND,
    IDC_CHOOSE_BACKGROUND,
    IDC_KEEP_ALPHA,
    IDC_NO_CLOBBER,
    IDC_TO_SRGB,
    IDC_COMMAND_LINE,
    IDC_COPY_COMMAND_LINE,
    // Back to the dialog's right half.
    IDC_ERROR_IMAGES,
    IDOK,
    IDC_BREAK,
    IDCANCEL,
};

// The longest folder text a run takes, in bytes: a Linux path and its NUL
// fill the request's arrays.
constexpr size_t kMaxFolderBytes = sizeof ConvertParams::sourceFolder - 1;
// The largest size the "Height" and "Width" fields take.
constexpr int kMaxSide = 99999;
constexpr int kMaxQuality = 100;
// Counters show up to this many digits whole.
constexpr int kCounterDigits = 9;

constexpr int kDialogWidth = 434;
constexpr int kDialogHeight = 303;
constexpr int kMargin = 7;  // around the "More options" group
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

// Qt's own dialogs keep their state (custom colours, the file dialog's
// history) in the user's "QtProject" settings, shared by every Qt program.
// Nothing may be stored between starts, so those settings are pointed where
// no file can ever be made: below a file. Qt's native dialogs are not used,
// as they keep histories of their own.
void StopStoringDialogState() {
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, "/dev/null");
    }
}

QString ChooseFolderWithQt(QWidget* owner, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(
        owner, title, start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

QColor ChooseColorWithQt(QWidget* owner, const QColor& initial) {
    // Qt's custom colours are the process's; ours replace them.
    for (int i = 0; i < int(g_customColors.size()); ++i) {
        QColorDialog::setCustomColor(i, g_customColors[size_t(i)]);
    }
    const QColor chosen =
        QColorDialog::getColor(initial, owner, QString(), QColorDialog::DontUseNativeDialog);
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

// The folder text as the engine takes it: absolute from the working folder,
// in the file system's encoding, without a trailing '/' (the engine joins
// names with one '/').
std::string AbsoluteFolder(const QString& text) {
    return ::AbsoluteFolder(QFile::encodeName(text).toStdString());
}

bool CopyFolderText(char (&dest)[sizeof ConvertParams::sourceFolder], const QString& text) {
    const std::string path = AbsoluteFolder(text);
    if (path.size() > kMaxFolderBytes) {
        return false;
    }
    std::memcpy(dest, path.c_str(), path.size() + 1);
    return true;
}

// A whole number from 1 to `highest`, blanks around it allowed.
bool IsWholeNumber(const QString& text, int highest) {
    const QString digits = text.trimmed();
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok && value >= 1 && value <= highest;
}

// A field's number, or why it is not a whole number from 1 to `highest`.
std::optional<QString> NumberProblem(const QString& text, const char* name, int highest) {
    if (text.trimmed().isEmpty()) {
        return QString("The \"%1\" is empty. Enter a whole number from 1 to %2.")
            .arg(name)
            .arg(highest);
    }
    if (!IsWholeNumber(text, highest)) {
        return QString("The \"%1\" '%2' is not a whole number from 1 to %3.")
            .arg(name, text)
            .arg(highest);
    }
    return std::nullopt;
}

QWidget* MakeWidget(int id, Kind kind, const QString& text, QWidget* parent) {
    switch (kind) {
        case Kind::Group:
            return new QGroupBox(text, parent);
        case Kind::Label:
            return new QLabel(text, parent);
        case Kind::Edit: {
            if (id == IDC_SOURCE_FOLDER || id == IDC_RESULT_FOLDER) {
                return new CFolderEdit(parent);
            }
            return new QLineEdit(text, parent);
        }
        case Kind::Counter: {
            auto* counter = new QLineEdit(parent);
            counter->setReadOnly(true);
            return counter;
        }
        case Kind::Button:
        case Kind::DefaultButton:
        case Kind::Toggle: {
            auto* button = new QPushButton(parent);
            if (text.startsWith(':')) {
                button->setIcon(QIcon(text));
                button->setIconSize(QSize(16, 16));
            } else {
                button->setText(text);
            }
            // A focused push button takes Enter, as in any dialog; elsewhere
            // Enter goes to the default button, Convert.
            button->setDefault(kind == Kind::DefaultButton);
            button->setCheckable(kind == Kind::Toggle);
            return button;
        }
        case Kind::Swatch:
            return new CColorSwatchButton(text, parent);
        case Kind::Check:
            return new QCheckBox(text, parent);
        case Kind::Radio:
            return new QRadioButton(text, parent);
        case Kind::List:
            return new CErrorImageList(parent);
        case Kind::Picture: {
            auto* picture = new QLabel(parent);
            picture->setPixmap(QPixmap(text));
            picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return picture;
        }
        case Kind::Progress: {
            auto* bar = new QProgressBar(parent);
            bar->setTextVisible(false);
            bar->hide();
            return bar;
        }
        case Kind::Combo: {
            auto* combo = new QComboBox(parent);
            combo->addItems(text.split('|'));
            return combo;
        }
    }
    return nullptr;
}

}  // namespace

CConverterDlg::CConverterDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_chooseFolder(ChooseFolderWithQt),
      m_chooseColor(ChooseColorWithQt),
      m_host(this, *this) {
    StopStoringDialogState();
    setWindowTitle(kCaption);
    QIcon icon(":/images/icon128-32.png");
    icon.addFile(":/images/icon134.png");  // the small icon
    setWindowIcon(icon);
    QFont dialogFont = font();
    dialogFont.setPointSize(kResourceFontPoints);
    setFont(dialogFont);
    CreateControls();
    SetTabOrder();
    // The window manager owns the title bar's menu, so the About entry is in
    // the dialog's own menu.
    auto* about = new QAction(QString("About %1...").arg(kProgramName), this);
    about->setObjectName("aboutAction");
    about->setShortcut(QKeySequence::HelpContents);
    connect(about, &QAction::triggered, this, &CConverterDlg::OnAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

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
    for (const ControlSpec& c : kControls) {
        const QString text = QString::fromUtf8(c.text);
        QWidget* widget = MakeWidget(c.id, c.kind, text, this);
        if (c.kind == Kind::Radio) {
            m_targetType->addButton(static_cast<QRadioButton*>(widget), c.id - IDC_TYPE_BMP);
        }
        QRect geometry = units.Rect(c);
        if (c.kind == Kind::Picture) {
            geometry.setSize(static_cast<QLabel*>(widget)->pixmap().size());
        }
        widget->setGeometry(geometry);
        Register(widget, c.id, c.name);
    }

    m_sourceFolder = Find<CFolderEdit>(IDC_SOURCE_FOLDER);
    m_resultFolder = Find<CFolderEdit>(IDC_RESULT_FOLDER);
    m_height = Find<QLineEdit>(IDC_HEIGHT);
    m_width = Find<QLineEdit>(IDC_WIDTH);
    m_convertToSize = Find<QCheckBox>(IDC_CONVERT_TO_SIZE);
    m_fillFreeArea = Find<QCheckBox>(IDC_FILL_FREE_AREA);
    m_convertToType = Find<QCheckBox>(IDC_CONVERT_TO_TYPE);
    m_convertNames = Find<QCheckBox>(IDC_CONVERT_NAMES);
    m_chooseColorButton = Find<CColorSwatchButton>(IDC_CHOOSE_COLOR);
    m_errorImages = Find<CErrorImageList>(IDC_ERROR_IMAGES);
    m_progress = findChild<QProgressBar*>();
    m_total = Find<QLineEdit>(IDC_TOTAL);
    m_transferred = Find<QLineEdit>(IDC_TRANSFERRED);
    m_succeeded = Find<QLineEdit>(IDC_SUCCEEDED);
    m_failed = Find<QLineEdit>(IDC_FAILED);
    m_convert = Find<QPushButton>(IDOK);

    connect(m_convert, &QPushButton::clicked, this, &CConverterDlg::OnConvert);
    connect(Find<QPushButton>(IDC_BREAK), &QPushButton::clicked, this, &CConverterDlg::OnBreak);
    connect(Find<QPushButton>(IDCANCEL), &QPushButton::clicked, this, &CConverterDlg::reject);
    connect(Find<QPushButton>(IDC_BROWSE_SOURCE), &QPushButton::clicked, this,
            &CConverterDlg::OnBrowseSource);
    connect(Find<QPushButton>(IDC_BROWSE_RESULT), &QPushButton::clicked, this,
            &CConverterDlg::OnBrowseResult);
    connect(m_chooseColorButton, &QPushButton::clicked, this, &CConverterDlg::OnChooseColor);

    m_partHeight = height();
    WidenCounters();
    CreateMoreOptions();
}

void CConverterDlg::Register(QWidget* widget, int id, const char* name) {
    widget->setObjectName(name);
    if (id != 0) {
        widget->setProperty("controlId", id);
        m_controls[id] = widget;
    }
    if (widget->focusPolicy() != Qt::NoFocus) {
        widget->setFocusPolicy(Qt::ClickFocus);  // kTabOrder gives Tab to its own
    }
}

void CConverterDlg::WidenCounters() {
    const QFontMetrics metrics(m_total->font());
    QStyleOptionFrame frame;
    frame.initFrom(m_total);
    const int frameWidth = m_total->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame);
    // A line edit keeps a 2-pixel margin inside its frame on each side.
    const int needed =
        metrics.horizontalAdvance(QString(kCounterDigits, '0')) + 2 * (frameWidth + 2) + 1;
    const int grow = std::max(needed - m_total->width(), 0);
    if (grow == 0) {
        return;
    }
    // Each counter grows to the right; the second column moves over by as
    // much, and the group, the list and the dialog widen to hold it.
    const auto moveRight = [grow](QWidget* widget, int by, int widen) {
        widget->setGeometry(widget->geometry().adjusted(by * grow, 0, (by + widen) * grow, 0));
    };
    for (QLineEdit* counter : {m_total, m_transferred}) {
        moveRight(counter, 0, 1);
    }
    for (QLineEdit* counter : {m_succeeded, m_failed}) {
        moveRight(counter, 1, 1);
    }
    for (const char* label : {"succeededLabel", "failedLabel"}) {
        moveRight(findChild<QWidget*>(label), 1, 0);
    }
    for (QWidget* wide : {findChild<QWidget*>("processingGroup"), static_cast<QWidget*>(m_progress),
                          static_cast<QWidget*>(m_errorImages)}) {
        moveRight(wide, 0, 2);
    }
    setFixedSize(width() + 2 * grow, height());
}

void CConverterDlg::CreateMoreOptions() {
    const CDialogUnits units(font());
    m_moreGroup = new QGroupBox("More options", this);
    m_moreGroup->setObjectName("moreOptionsGroup");
    auto* grid = new QGridLayout(m_moreGroup);
    QLabel* label = nullptr;  // waits for the field it names
    for (const OptionSpec& c : kMoreControls) {
        QWidget* widget = MakeWidget(c.id, c.kind, QString::fromUtf8(c.text), m_moreGroup);
        Register(widget, c.id, c.name);
        grid->addWidget(widget, c.row, c.column, 1, c.columnSpan);
        if (label != nullptr) {
            label->setBuddy(widget);
        }
        label = c.kind == Kind::Label ? static_cast<QLabel*>(widget) : nullptr;
    }
    grid->setColumnStretch(4, 1);
    m_resampling = Find<QComboBox>(IDC_RESAMPLING);
    m_otherType = Find<QComboBox>(IDC_OTHER_TYPE);
    m_quality = Find<QLineEdit>(IDC_QUALITY);
    m_skipped = Find<QLineEdit>(IDC_SKIPPED);
    m_skippedLabel = m_moreGroup->findChild<QLabel*>("skippedLabel");
    m_commandLine = Find<QLineEdit>(IDC_COMMAND_LINE);
    m_chooseBackground = Find<CColorSwatchButton>(IDC_CHOOSE_BACKGROUND);
    m_chooseBackground->ShowColor(&m_background);
    m_quality->setFixedWidth(units.X(30));
    m_chooseBackground->setFixedSize(units.X(39), units.Y(14));
    m_skipped->setFixedWidth(m_total->width());
    for (QWidget* field :
         {static_cast<QWidget*>(m_quality), static_cast<QWidget*>(m_skipped),
          static_cast<QWidget*>(m_chooseBackground), Control(IDC_COPY_COMMAND_LINE)}) {
        grid->setAlignment(field, Qt::AlignLeft);
    }

    const QRect area(units.X(kMargin), m_partHeight, width() - 2 * units.X(kMargin),
                     grid->sizeHint().height());
    m_moreGroup->setGeometry(area);
    grid->setGeometry(m_moreGroup->rect());  // laid out now, though hidden
    m_moreGroup->hide();

    m_moreOptions = Find<QPushButton>(IDC_MORE_OPTIONS);
    connect(m_moreOptions, &QPushButton::toggled, this, &CConverterDlg::OnMoreOptions);
    auto* noClobber = Find<QCheckBox>(IDC_NO_CLOBBER);
    for (QWidget* skipped :
         {static_cast<QWidget*>(m_skipped), static_cast<QWidget*>(m_skippedLabel)}) {
        skipped->setVisible(false);
        connect(noClobber, &QCheckBox::toggled, skipped, &QWidget::setVisible);
    }
    // A type chosen there takes the radio buttons' place; they rest meanwhile.
    connect(m_otherType, &QComboBox::currentIndexChanged, this, [this](int index) {
        for (QAbstractButton* radio : m_targetType->buttons()) {
            radio->setEnabled(index <= 0);
        }
    });
    connect(m_chooseBackground, &QPushButton::clicked, this, &CConverterDlg::OnChooseBackground);
    connect(Find<QPushButton>(IDC_COPY_COMMAND_LINE), &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_commandLine->text()); });

    // Every setting the command reflects, the Part's and the group's.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (!edit->isReadOnly()) {
            connect(edit, &QLineEdit::textChanged, this, &CConverterDlg::UpdateCommandLine);
        }
    }
    for (QCheckBox* check : findChildren<QCheckBox*>()) {
        connect(check, &QCheckBox::toggled, this, &CConverterDlg::UpdateCommandLine);
    }
    for (QComboBox* combo : findChildren<QComboBox*>()) {
        connect(combo, &QComboBox::currentIndexChanged, this, &CConverterDlg::UpdateCommandLine);
    }
    connect(m_targetType, &QButtonGroup::idToggled, this, &CConverterDlg::UpdateCommandLine);
}

void CConverterDlg::SetTabOrder() {
    QWidget* previous = nullptr;
    for (const int id : kTabOrder) {
        QWidget* widget = Control(id);
        widget->setFocusPolicy(Qt::StrongFocus);
        if (previous != nullptr) {
            setTabOrder(previous, widget);
        }
        previous = widget;
    }
    // Only the checked radio button is a tab stop; the arrow keys, which Qt
    // handles for a group of radio buttons, move the choice and the stop.
    connect(m_targetType, &QButtonGroup::buttonToggled, this,
            [](QAbstractButton* radio, bool checked) {
                radio->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
            });
    for (QAbstractButton* radio : m_targetType->buttons()) {
        radio->setFocusPolicy(Qt::ClickFocus);
    }
    m_targetType->button(0)->setChecked(true);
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
    if (const char* extension = TargetExtension()) {
        // At most four letters: the array's NUL stays.
        std::memcpy(settings.options.targetExt, extension, std::strlen(extension));
    }
    settings.extras = ReadExtras();
    if (!CopyFolderText(request->sourceFolder, m_sourceFolder->text()) ||
        !CopyFolderText(request->resultFolder, m_resultFolder->text())) {
        return nullptr;
    }
    return request;
}

const char* CConverterDlg::TargetExtension() const {
    const int other = m_otherType->currentIndex();
    if (other > 0 && other < int(std::size(kOtherTypeExtensions))) {
        return kOtherTypeExtensions[other];
    }
    static const char* const kExtensions[] = {"bmp", "jpg", "gif", "png"};
    const int targetType = m_targetType->checkedId();
    if (targetType >= 0 && targetType < int(std::size(kExtensions))) {
        return kExtensions[targetType];
    }
    return nullptr;
}

ConvertExtras CConverterDlg::ReadExtras() const {
    const auto checked = [this](int id) { return Find<QCheckBox>(id)->isChecked(); };
    ConvertExtras extras;
    extras.smoothFilter = m_resampling->currentIndex() == 1;
    // Checked before a run starts (FindQualityProblem).
    extras.jpegQuality = uint8_t(std::clamp(ReadDecimal(m_quality->text()), 1, kMaxQuality));
    extras.autoOrient = checked(IDC_AUTO_ORIENT);
    extras.keepMetadata = checked(IDC_KEEP_METADATA);
    extras.shrinkOnly = checked(IDC_SHRINK_ONLY);
    extras.hasBackground = checked(IDC_BACKGROUND);
    extras.background = extras.hasBackground ? m_background : 0;
    extras.noClobber = checked(IDC_NO_CLOBBER);
    extras.lossless = checked(IDC_LOSSLESS);
    extras.toSrgb = checked(IDC_TO_SRGB);
    extras.stripGps = checked(IDC_STRIP_GPS);
    extras.keepDates = checked(IDC_KEEP_DATES);
    extras.allFormats = checked(IDC_ALL_FORMATS);
    extras.keepAlpha = checked(IDC_KEEP_ALPHA);
    return extras;
}

std::optional<CConverterDlg::InputProblem> CConverterDlg::FindQualityProblem() const {
    if (const auto problem = NumberProblem(m_quality->text(), "Quality", kMaxQuality)) {
        return InputProblem{m_quality, *problem};
    }
    return std::nullopt;
}

std::optional<CConverterDlg::InputProblem> CConverterDlg::FindInputProblem() const {
    const struct {
        CFolderEdit* field;
        const char* name;
    } folders[] = {{m_sourceFolder, "Source folder"}, {m_resultFolder, "Result folder"}};
    // An empty folder would make the engine walk, or write at, the file system's root.
    for (const auto& folder : folders) {
        if (folder.field->text().isEmpty()) {
            return InputProblem{
                folder.field,
                QString("The \"%1\" is empty. Name a folder first.").arg(folder.name)};
        }
    }
    for (const auto& folder : folders) {
        if (AbsoluteFolder(folder.field->text()).size() > kMaxFolderBytes) {
            return InputProblem{
                folder.field, QString("The \"%1\" is longer than %2 bytes. Name a shorter folder.")
                                  .arg(folder.name)
                                  .arg(kMaxFolderBytes)};
        }
    }
    const QString source = m_sourceFolder->text();
    std::error_code error;
    const auto status = std::filesystem::status(AbsoluteFolder(source), error);
    if (!std::filesystem::exists(status)) {
        return InputProblem{m_sourceFolder,
                            QString("The \"Source folder\" does not exist: %1").arg(source)};
    }
    if (!std::filesystem::is_directory(status)) {
        return InputProblem{m_sourceFolder,
                            QString("The \"Source folder\" is not a folder: %1").arg(source)};
    }
    std::string reason;
    if (!CheckWritableFolder(AbsoluteFolder(m_resultFolder->text()), &reason)) {
        // The command line's words for the same fault.
        return InputProblem{m_resultFolder, QString("cannot write result folder '%1': %2")
                                                .arg(m_resultFolder->text(),
                                                     QString::fromLocal8Bit(reason.c_str()))};
    }
    if (m_convertToSize->isChecked()) {
        const struct {
            QLineEdit* field;
            const char* name;
        } sides[] = {{m_height, "Height"}, {m_width, "Width"}};
        for (const auto& side : sides) {
            if (const auto problem = NumberProblem(side.field->text(), side.name, kMaxSide)) {
                return InputProblem{side.field, *problem};
            }
        }
    }
    return FindQualityProblem();
}

void CConverterDlg::OnConvert() {
    m_convert->setEnabled(false);
    if (const std::optional<InputProblem> problem = FindInputProblem()) {
        QMessageBox::warning(this, kCaption, problem->text);
        if (m_moreGroup->isAncestorOf(problem->field)) {
            m_moreOptions->setChecked(true);
        }
        problem->field->setFocus(Qt::OtherFocusReason);
        m_convert->setEnabled(true);
        return;
    }
    std::unique_ptr<ConvertParams> request = BuildRequest();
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
    ShowSkipped(0);
    SetProgressHost(&m_host);
    // StartConversion clears the stop flag once no worker runs.
    if (!StartConversion(request.get())) {
        QMessageBox::critical(this, kCaption, "The conversion could not be started.");
        m_convert->setEnabled(true);
        return;
    }
    static_cast<void>(request.release());  // the worker owns and frees it now
    m_progress->setRange(0, 0);            // busy until the scan has counted the files
    m_progress->show();
}

void CConverterDlg::OnBreak() {
    m_pendingRequest.reset();
    m_convert->setEnabled(true);
    g_stopRequested = true;
}

void CConverterDlg::reject() {
    m_pendingRequest.reset();
    m_workerPoll.stop();
    if (IsConversionRunning()) {
        // Stop as Break does and drop the run's remaining reports (no closing
        // box once the user has closed). The worker may be deep in a large
        // image: the result it is writing is given up rather than waited for.
        g_stopRequested = true;
        if (GetProgressHost() == &m_host) {
            SetProgressHost(nullptr);
        }
        RemovePendingTemporaryFiles();
    }
    QDialog::reject();
}

void CConverterDlg::OnWorkerPoll() {
    if (IsConversionRunning()) {
        return;
    }
    m_workerPoll.stop();
    if (m_pendingRequest) {
        StartRun(std::move(m_pendingRequest));
    }
}

void CConverterDlg::OnAbout() {
    QMessageBox box(
        QMessageBox::NoIcon, QString("About %1").arg(kProgramName),
        QString("%1 %2\n\n%3").arg(kProgramName, kProgramVersion, kLicenceText).trimmed(),
        QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);  // the licence line's <URL> is not a tag
    box.setIconPixmap(windowIcon().pixmap(64));
    box.exec();
}

void CConverterDlg::StopWorkerAndWait() {
    // Only when the dialog is destroyed while a run goes on. Events are still
    // processed, since the worker may be waiting for one of its calls.
    g_stopRequested = true;
    while (IsConversionRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

void CConverterDlg::Browse(CFolderEdit* field) {
    const QString chosen = m_chooseFolder(this, "Choose a folder", field->ExistingFolder());
    if (!chosen.isEmpty()) {
        field->setText(chosen);
    }
}

void CConverterDlg::OnBrowseSource() {
    Browse(m_sourceFolder);
}

void CConverterDlg::OnBrowseResult() {
    Browse(m_resultFolder);
}

void CConverterDlg::OnChooseColor() {
    const QColor chosen = m_chooseColor(this, ColorFromColorRef(g_fillColor));
    if (chosen.isValid()) {
        g_fillColor = RGB(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()));
        m_chooseColorButton->repaint();
        UpdateCommandLine();
    }
}

void CConverterDlg::OnChooseBackground() {
    const QColor chosen = m_chooseColor(this, ColorFromColorRef(m_background));
    if (chosen.isValid()) {
        m_background = RGB(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()));
        Find<QCheckBox>(IDC_BACKGROUND)->setChecked(true);  // a colour is chosen to be used
        m_chooseBackground->repaint();
        UpdateCommandLine();
    }
}

void CConverterDlg::OnMoreOptions(bool shown) {
    m_moreGroup->setVisible(shown);
    const int bottom =
        shown ? m_moreGroup->geometry().bottom() + 1 + m_moreGroup->x() : m_partHeight;
    setFixedSize(width(), bottom);
    if (shown) {
        UpdateCommandLine();
    }
}

void CConverterDlg::UpdateCommandLine() {
    if (m_moreOptions == nullptr || !m_moreOptions->isChecked()) {
        return;  // made when the group is shown
    }
    const std::unique_ptr<ConvertParams> request = BuildRequest();
    if (request == nullptr || FindQualityProblem()) {
        m_commandLine->clear();
        return;
    }
    m_commandLine->setText(EquivalentCommandLine(*request));
    m_commandLine->setCursorPosition(0);
}

void CConverterDlg::ShowTotal(int32_t n) {
    m_progress->setMaximum(std::max(n, 0));
    m_total->setText(QString::number(n));
}

void CConverterDlg::ShowTransferred(int32_t n) {
    m_progress->setValue(n);
    m_transferred->setText(QString::number(n));
}

void CConverterDlg::ShowSucceeded(int32_t n) {
    m_succeeded->setText(QString::number(n));
}

void CConverterDlg::ShowFailed(int32_t n) {
    m_failed->setText(QString::number(n));
}

void CConverterDlg::ShowSkipped(int32_t n) {
    m_skipped->setText(QString::number(n));
}

void CConverterDlg::AddErrorImage(const std::string& text, const std::string& reason) {
    m_errorImages->AddErrorImage(QFile::decodeName(QByteArray::fromStdString(text)),
                                 QString::fromStdString(reason));
}

void CConverterDlg::EnableConvert() {
    // The run's last report: the bar goes; a run waiting to start keeps
    // Convert disabled.
    m_progress->hide();
    if (!m_pendingRequest) {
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
