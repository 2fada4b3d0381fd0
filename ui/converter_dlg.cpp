/*
 * Runs the main window: it builds the controls from a table, gathers what they hold into one
 * request and shows how a run goes. Convert goes first through FindInputProblem, which stops at
 * the first bad field, and then hands BuildRequest's result to the run controller. The controller
 * reports back through the Show and Add methods, which feed the counters, progress bar, error list
 * and log. Changed settings lead to UpdateCommandLine, which rebuilds the request for the command
 * text and tells the preview. The fill colour is the global g_fillColor, shared with the swatch
 * button.
 */
#include "ui/converter_dlg.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cstring>

#include "convert/result_name.h"
#include "image/format_table.h"
#include "ui/color_swatch_button.h"
#include "ui/command_line_text.h"
#include "ui/dialog_layout.h"
#include "ui/error_image_list.h"
#include "ui/folder_edit.h"
#include "ui/more_options_group.h"
#include "ui/option_tooltips.h"
#include "ui/preview_window.h"
#include "ui/qt_choosers.h"
#include "ui/run_log.h"
#include "version.h"

namespace {

const char* const kCaption = "Image converter";

}  // namespace

CConverterDlg::CConverterDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_chooseFolder(ChooseFolderWithQt),
      m_chooseColor(ChooseColorWithQt) {
    StopStoringDialogState();
    setWindowTitle(kCaption);
    QIcon icon(":/images/icon128-32.png");
    icon.addFile(":/images/icon134.png");  // the small icon
    setWindowIcon(icon);
    // The font is set before any control is made, because CDialogUnits scales the whole layout
    // from font().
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

    m_sourceFolder->setFocus();
    // Made last, as the controller reports to the controls through this view and they must exist
    // by then.
    m_run = std::make_unique<CRunController>(static_cast<IRunView&>(*this));
}

CConverterDlg::~CConverterDlg() {
    // A run still going reports to the controls until its worker has ended.
    m_run.reset();
}

// The order of the steps at the end matters: the counters are widened first, the run log then
// takes its width from the widened dialog, and the options group goes below the log. Tooltips come
// last, when Control() can also find the group's controls.
void CConverterDlg::CreateControls() {
    const CDialogUnits units(font());
    setFixedSize(units.X(kDialogWidth), units.Y(kDialogHeight));
    m_targetType = new QButtonGroup(this);
    for (const ControlSpec& c : DialogControls()) {
        const QString text = QString::fromUtf8(c.text);
        QWidget* widget = MakeWidget(c.id, c.kind, text, this);
        if (c.kind == Kind::Radio) {
            // Button ids count from 0, so IDC_TYPE_PNG gets 1013 - 1010 = 3. RadioExtension relies
            // on this numbering matching the order of the basic types.
            m_targetType->addButton(static_cast<QRadioButton*>(widget), c.id - IDC_TYPE_BMP);
        }
        QRect geometry = units.Rect(c);
        if (c.kind == Kind::Picture) {
            // A picture keeps its pixmap's own size; only its position follows the dialog units.
            geometry.setSize(static_cast<QLabel*>(widget)->pixmap().size());
        }
        widget->setGeometry(geometry);
        TagControl(widget, c.id, c.name);
        // Controls with id 0 stay out of the map, where they would overwrite one another, so
        // Control() cannot find them.
        if (c.id != 0) {
            m_controls[c.id] = widget;
        }
    }

    // Find gives null for a missing id or another widget class, and these members are used
    // unchecked later, so the table's kinds must match the types asked for here.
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
    // Found by class alone, so a second progress bar in the dialog would make this choice
    // ambiguous.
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

    // The height of the dialog while the options group is hidden. CreateRunLog raises it, and
    // OnMoreOptions returns to it.
    m_partHeight = height();
    WidenCounters();
    CreateRunLog();
    CreateMoreOptions();
    SetDialogTooltips([this](int id) { return Control(id); });
}

// Makes the counters wide enough for kCounterDigits digits in the current font and style. If the
// digits take 70 pixels and the frame 1, a counter needs 70 + 2 * 3 + 1 = 77; one of 60 grows by
// 17 and the dialog by 34. Counters already wide enough leave the layout as it is.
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
    // Twice the growth, once for each column of counters.
    setFixedSize(width() + 2 * grow, height());
}

// Puts the log under everything placed so far and moves m_partHeight below it, with a margin, so
// that the options group starts there.
void CConverterDlg::CreateRunLog() {
    const CDialogUnits units(font());
    const int left = units.X(kMargin);
    m_runLog = new CRunLog(this);
    m_runLog->initialize(units, width() - 2 * left, m_progress->x() - left);
    m_runLog->move(left, m_partHeight);
    // QRect's bottom() is the last row inside the rectangle, so 1 is added to get the first row
    // below it.
    m_partHeight = m_runLog->geometry().bottom() + 1 + units.Y(kMargin);
    setFixedSize(width(), m_partHeight);
}

void CConverterDlg::CreateMoreOptions() {
    const CDialogUnits units(font());
    m_moreGroup = new CMoreOptionsGroup(this);
    // The group asks for colours through m_chooseColor, read at the time of the call, so a chooser
    // replaced later is used here too.
    m_moreGroup->initialize(units, m_total->width(),
                            [this](const QColor& initial) { return m_chooseColor(this, initial); });
    // The group's controls join the same map under their controlId property. A widget without the
    // property reads as 0 and is skipped. This must come before the Find calls below that look for
    // controls of the group.
    for (QWidget* control : m_moreGroup->findChildren<QWidget*>()) {
        if (const int id = control->property("controlId").toInt()) {
            m_controls[id] = control;
        }
    }
    const QRect area(units.X(kMargin), m_partHeight, width() - 2 * units.X(kMargin),
                     m_moreGroup->sizeHint().height());  // the grid's and the title's
    m_moreGroup->setGeometry(area);
    m_moreGroup->layout()->setGeometry(m_moreGroup->contentsRect());  // laid out now, though hidden
    m_moreGroup->hide();

    m_moreOptions = Find<QPushButton>(IDC_MORE_OPTIONS);
    connect(m_moreOptions, &QPushButton::toggled, this, &CConverterDlg::OnMoreOptions);
    // A type chosen under "Other type" takes the radio buttons' place; they
    // rest meanwhile. Its first item, "None", leaves the type to them.
    connect(Find<QComboBox>(IDC_OTHER_TYPE), &QComboBox::currentIndexChanged, this,
            [this](int index) {
                // An index of -1, when nothing is selected, also leaves the radio buttons in use.
                for (QAbstractButton* radio : m_targetType->buttons()) {
                    radio->setEnabled(index <= 0);
                }
            });
    connect(m_moreGroup, &CMoreOptionsGroup::colorChosen, this, &CConverterDlg::UpdateCommandLine);
    connect(m_moreGroup, &CMoreOptionsGroup::previewRequested, this, [this] {
        // The preview is made at the first request and then kept as a child of the dialog. It asks
        // for a fresh request when it needs one, and must cope with null, which BuildRequest
        // returns when a folder does not fit.
        if (m_preview == nullptr) {
            m_preview = new CPreviewWindow([this] { return BuildRequest(); }, this);
        }
        m_preview->show();
        m_preview->raise();
    });

    // Every setting the command reflects, the dialog's own and the group's.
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

// Chains the controls in the order of DialogTabOrder, with the group's first stops straight after
// the button that shows it. Each id in that table must name a control already made, as the
// pointers are used unchecked.
void CConverterDlg::SetTabOrder() {
    QList<QWidget*> order;
    for (const int id : DialogTabOrder()) {
        order << Control(id);
        if (id == IDC_MORE_OPTIONS) {
            order << m_moreGroup->TabStops();
        }
    }
    order << m_moreGroup->LaterTabStops() << m_runLog->TabStops();
    QWidget* previous = nullptr;
    for (QWidget* widget : order) {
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
    // The loop above gave the radio buttons in the order strong focus, so it is taken back here.
    // The first button is checked only after the handler is connected, so that the handler makes
    // it the tab stop.
    for (QAbstractButton* radio : m_targetType->buttons()) {
        radio->setFocusPolicy(Qt::ClickFocus);
    }
    m_targetType->button(0)->setChecked(true);
}

template <typename Widget>
Widget* CConverterDlg::Find(int id) const {
    return qobject_cast<Widget*>(Control(id));
}

// Returns null for an id that no control carries.
QWidget* CConverterDlg::Control(int id) const {
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

// Reads the controls as they stand, without judging them; FindInputProblem does that. Returns null
// if either folder does not fit its array. Besides a run, the command text, the preview and the
// check on result names use it, so it must work on half-typed input.
std::unique_ptr<ConvertParams> CConverterDlg::BuildRequest() const {
    auto request = std::make_unique<ConvertParams>();  // value-initialised: folders all zero
    OptionValues values;
    ConvertSettings& settings = values.settings;
    settings.resize = m_convertToSize->isChecked();
    settings.options.convertNames = m_convertNames->isChecked();
    settings.options.fillFreeArea = m_fillFreeArea->isChecked();
    settings.fillColor = g_fillColor;
    settings.height = ReadDecimal(m_height->text());
    settings.width = ReadDecimal(m_width->text());
    if (const char* extension = RadioExtension()) {
        // At most four letters: the array's NUL stays.
        std::memcpy(settings.options.targetExt, extension, std::strlen(extension));
    }
    m_moreGroup->save(values);  // a type chosen under "Other type" replaces the radio buttons'
    // "Convert to type" alone decides whether the type changes.
    settings.options.convertType = m_convertToType->isChecked();
    request->settings = settings;
    if (!CopyFolderText(request->sourceFolder, m_sourceFolder->text()) ||
        !CopyFolderText(request->resultFolder, m_resultFolder->text())) {
        return nullptr;
    }
    return request;
}

// Returns null when no button is checked, as checkedId() is then -1. The caller measures the text
// with strlen, so the table's extensions must end in NUL and outlive the call.
const char* CConverterDlg::RadioExtension() const {
    // The buttons are the format table's basic types, in its order.
    int index = 0;
    for (const FormatInfo* format : ResultTypes()) {
        // The index advances only past basic types, because the right side of && is not evaluated
        // for others. With id 2 checked, the third basic type matches, however many others lie
        // between.
        if (format->basicType && index++ == m_targetType->checkedId()) {
            return format->ResultExtension().data();
        }
    }
    return nullptr;
}

// Returns the first problem with the field to put right, or nothing when the run may start. Both
// folders are tested for being empty before either is tested for length, so an empty result folder
// is reported before an overlong source folder.
std::optional<InputProblem> CConverterDlg::FindInputProblem() const {
    const struct {
        CFolderEdit* field;
        const char* name;
    } folders[] = {{m_sourceFolder, "Source folder"}, {m_resultFolder, "Result folder"}};
    for (const auto& folder : folders) {
        if (const auto problem = EmptyFolderProblem(folder.field->text(), folder.name)) {
            return InputProblem{folder.field, *problem};
        }
    }
    for (const auto& folder : folders) {
        if (const auto problem = LongFolderProblem(folder.field->text(), folder.name)) {
            return InputProblem{folder.field, *problem};
        }
    }
    if (const auto problem = SourceFolderProblem(m_sourceFolder->text())) {
        return InputProblem{m_sourceFolder, *problem};
    }
    if (const auto problem = ResultFolderProblem(m_resultFolder->text())) {
        return InputProblem{m_resultFolder, *problem};
    }
    // Sides are checked only when they will be used; a bad number left in a field does not block a
    // run that keeps the size.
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
    if (auto problem = m_moreGroup->FindProblem()) {
        return problem;
    }
    auto* names = Find<QLineEdit>(IDC_NAME_PATTERN);
    if (m_convertNames->isChecked() && !names->text().isEmpty()) {
        return InputProblem{names,
                            "\"Convert names\" and \"Result names\" both name the "
                            "results: choose one."};
    }
    // A result left alone must be its own source's, which a number or a date
    // alone does not tell.
    const std::unique_ptr<ConvertParams> request = BuildRequest();
    if (request != nullptr && request->settings.extras.noClobber &&
        !NamesTellSource(request->settings)) {
        if (m_convertNames->isChecked()) {
            return InputProblem{m_convertNames,
                                "\"Leave existing results alone\" cannot tell which source a "
                                "numbered result came from: uncheck \"Convert names\", or use "
                                "\"Result names\" with {name} in the pattern."};
        }
        return InputProblem{names,
                            "\"Leave existing results alone\" cannot tell which source a "
                            "result of these names came from: include {name} in \"Result "
                            "names\"."};
    }
    return std::nullopt;
}

// The button is disabled before anything else, so a second click cannot start another run. It
// comes back here on a problem, and otherwise through ShowStartRefused, OnBreak or ShowRunEnded.
void CConverterDlg::OnConvert() {
    m_convert->setEnabled(false);
    if (const std::optional<InputProblem> problem = FindInputProblem()) {
        QMessageBox::warning(this, kCaption, problem->text);
        // A hidden field cannot show the focus, so checking the button first opens the group
        // through OnMoreOptions.
        if (m_moreGroup->isAncestorOf(problem->field)) {
            m_moreOptions->setChecked(true);
        }
        problem->field->setFocus(Qt::OtherFocusReason);
        m_convert->setEnabled(true);
        return;
    }
    m_run->Start(BuildRequest());
}

// Convert is enabled at once, without waiting for the worker to end, so the next run can be asked
// for while this one is still stopping.
void CConverterDlg::OnBreak() {
    m_run->Break();
    m_convert->setEnabled(true);
}

// Close, Escape and the title bar's close button all arrive here, since QDialog turns the last two
// into reject().
void CConverterDlg::reject() {
    // No closing box once the user has closed.
    m_run->Abandon();
    QDialog::reject();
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

// An empty answer means no folder was chosen, and the field keeps its text.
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
    // An invalid colour means the chooser was cancelled. RGB puts red in the lowest byte, so red
    // 1, green 2, blue 3 is stored as 0x00030201.
    if (chosen.isValid()) {
        g_fillColor = RGB(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()));
        // The swatch reads g_fillColor only while painting and a global sends no signal, so both
        // the button and the command text are refreshed by hand.
        m_chooseColorButton->repaint();
        UpdateCommandLine();
    }
}

void CConverterDlg::OnMoreOptions(bool shown) {
    m_moreGroup->setVisible(shown);
    // The space below the group equals its left margin. Hidden, the dialog shrinks back to the end
    // of the run log.
    const int bottom =
        shown ? m_moreGroup->geometry().bottom() + 1 + m_moreGroup->x() : m_partHeight;
    setFixedSize(width(), bottom);
    if (shown) {
        UpdateCommandLine();
    }
}

void CConverterDlg::UpdateCommandLine() {
    // The preview is told before the early return, as it may be open while the options group is
    // hidden.
    if (m_preview != nullptr) {
        m_preview->SettingsChanged();
    }
    if (m_moreOptions == nullptr || !m_moreOptions->isChecked()) {
        return;  // made when the group is shown
    }
    const std::unique_ptr<ConvertParams> request = BuildRequest();
    // The command is left blank when a folder does not fit or the group has a bad field. Problems
    // in the dialog's other fields do not blank it.
    m_moreGroup->ShowCommandLine(request == nullptr || m_moreGroup->FindProblem()
                                     ? QString()
                                     : EquivalentCommandLine(*request));
}

void CConverterDlg::ShowRunStarted() {
    m_errorImages->clear();
    m_runLog->StartRun();
    m_progress->setRange(0, 0);  // busy until the scan has counted the files
    m_progress->show();
}

void CConverterDlg::ShowStartRefused() {
    QMessageBox::critical(this, kCaption, "The conversion could not be started.");
    m_convert->setEnabled(true);
}

void CConverterDlg::ShowCounter(RunCounter counter, int32_t n) {
    switch (counter) {
        case RunCounter::Total:
            // A negative total is shown as text but counts as 0 for the bar, and a range of 0 to 0
            // keeps the bar in its busy state.
            m_progress->setMaximum(std::max(n, 0));
            m_total->setText(QString::number(n));
            m_runLog->ShowTotal(n);
            break;
        case RunCounter::Transferred:
            m_progress->setValue(n);
            m_transferred->setText(QString::number(n));
            m_runLog->ShowTransferred(n);
            break;
        case RunCounter::Succeeded:
            m_succeeded->setText(QString::number(n));
            break;
        case RunCounter::Failed:
            m_failed->setText(QString::number(n));
            break;
        case RunCounter::Skipped:
            m_moreGroup->ShowSkipped(n);
            break;
    }
}

void CConverterDlg::ShowJobsBegun() {
    m_runLog->BeginJobs();
}

void CConverterDlg::ShowJobDone(const std::string& sourceFile) {
    m_runLog->JobDone(sourceFile);
}

void CConverterDlg::AddErrorImage(const std::string& path, const std::string& reason) {
    // The path is decoded as file-name bytes, while the reason is read as UTF-8.
    m_errorImages->AddErrorImage(QFile::decodeName(QByteArray::fromStdString(path)),
                                 QString::fromStdString(reason));
}

void CConverterDlg::AddLogLine(const std::string& line) {
    m_runLog->AddLine(line);
}

void CConverterDlg::ShowRunEnded(bool nextWaits) {
    m_progress->hide();
    m_runLog->EndRun();
    // When another run is already waiting, the button stays disabled, as that run's own end will
    // enable it.
    if (!nextWaits) {
        m_convert->setEnabled(true);
    }
}

void CConverterDlg::ShowMessage(const std::string& text, const std::string& caption,
                                MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Question ? QMessageBox::Question : QMessageBox::Warning,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                    this);
    // Blocks the caller until the user closes the box, while other events are still handled.
    box.exec();
}
