#include "ui/more_options_group.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "ui/color_swatch_button.h"
#include "ui/dialog_layout.h"

namespace {

// A control's place on the group's grid.
struct OptionSpec {
    int id;
    Kind kind;
    const char* text;
    int row, column, columnSpan;
    const char* name;
};

// In grid order; a label names the field after it.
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

}  // namespace

CMoreOptionsGroup::CMoreOptionsGroup(QWidget* parent) : QGroupBox("More options", parent) {
    setObjectName("moreOptionsGroup");
}

void CMoreOptionsGroup::initialize(const CDialogUnits& units, int counterWidth,
                                   ColorChooser chooseColor) {
    m_chooseColor = std::move(chooseColor);
    auto* grid = new QGridLayout(this);
    QLabel* label = nullptr;  // waits for the field it names
    for (const OptionSpec& c : kMoreControls) {
        QWidget* widget = MakeWidget(c.id, c.kind, QString::fromUtf8(c.text), this);
        TagControl(widget, c.id, c.name);
        grid->addWidget(widget, c.row, c.column, 1, c.columnSpan);
        if (label != nullptr) {
            label->setBuddy(widget);
        }
        label = c.kind == Kind::Label ? static_cast<QLabel*>(widget) : nullptr;
        if (c.id != 0 && c.id != IDC_SKIPPED) {
            m_tabStops << widget;
        }
    }
    grid->setColumnStretch(4, 1);
    const auto find = [this]<typename Widget>(Widget*& field, const char* name) {
        field = findChild<Widget*>(name);
    };
    find(m_resampling, "resamplingCombo");
    find(m_otherType, "otherTypeCombo");
    find(m_quality, "qualityEdit");
    find(m_skipped, "skippedEdit");
    find(m_commandLine, "commandLineEdit");
    find(m_useBackground, "backgroundCheck");
    find(m_chooseBackground, "chooseBackgroundButton");
    auto* copy = findChild<QPushButton*>("copyCommandLineButton");
    auto* skippedLabel = findChild<QLabel*>("skippedLabel");

    m_chooseBackground->ShowColor(&m_background);
    m_quality->setFixedWidth(units.X(30));
    m_chooseBackground->setFixedSize(units.X(39), units.Y(14));
    m_skipped->setFixedWidth(counterWidth);
    for (QWidget* field :
         {static_cast<QWidget*>(m_quality), static_cast<QWidget*>(m_skipped),
          static_cast<QWidget*>(m_chooseBackground), static_cast<QWidget*>(copy)}) {
        grid->setAlignment(field, Qt::AlignLeft);
    }

    auto* noClobber = findChild<QCheckBox*>("noClobberCheck");
    for (QWidget* skipped :
         {static_cast<QWidget*>(m_skipped), static_cast<QWidget*>(skippedLabel)}) {
        skipped->setVisible(false);
        connect(noClobber, &QCheckBox::toggled, skipped, &QWidget::setVisible);
    }
    connect(m_otherType, &QComboBox::currentIndexChanged, this,
            [this](int index) { emit otherTypeChosen(index > 0); });
    connect(m_chooseBackground, &QPushButton::clicked, this,
            &CMoreOptionsGroup::OnChooseBackground);
    connect(copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_commandLine->text()); });
}

void CMoreOptionsGroup::save(ConvertExtras& extras) const {
    const auto checked = [this](const char* name) {
        return findChild<QCheckBox*>(name)->isChecked();
    };
    extras.smoothFilter = m_resampling->currentIndex() == 1;
    // Checked before a run starts (FindProblem).
    extras.quality = uint8_t(std::clamp(ReadDecimal(m_quality->text()), 1, kMaxQuality));
    extras.autoOrient = checked("autoOrientCheck");
    extras.keepMetadata = checked("keepMetadataCheck");
    extras.shrinkOnly = checked("shrinkOnlyCheck");
    extras.hasBackground = m_useBackground->isChecked();
    extras.background = extras.hasBackground ? m_background : 0;
    extras.noClobber = checked("noClobberCheck");
    extras.lossless = checked("losslessCheck");
    extras.toSrgb = checked("toSrgbCheck");
    extras.stripGps = checked("stripGpsCheck");
    extras.keepDates = checked("keepDatesCheck");
    extras.allFormats = checked("allFormatsCheck");
    extras.keepAlpha = checked("keepAlphaCheck");
}

const char* CMoreOptionsGroup::OtherTypeExtension() const {
    const int other = m_otherType->currentIndex();
    if (other > 0 && other < int(std::size(kOtherTypeExtensions))) {
        return kOtherTypeExtensions[other];
    }
    return nullptr;
}

std::optional<InputProblem> CMoreOptionsGroup::FindProblem() const {
    if (const auto problem = NumberProblem(m_quality->text(), "Quality", kMaxQuality)) {
        return InputProblem{m_quality, *problem};
    }
    return std::nullopt;
}

void CMoreOptionsGroup::ShowSkipped(int32_t n) {
    m_skipped->setText(QString::number(n));
}

void CMoreOptionsGroup::ShowCommandLine(const QString& text) {
    m_commandLine->setText(text);
    m_commandLine->setCursorPosition(0);
}

void CMoreOptionsGroup::OnChooseBackground() {
    const QColor chosen = m_chooseColor(ColorFromColorRef(m_background));
    if (chosen.isValid()) {
        m_background = RGB(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()));
        m_useBackground->setChecked(true);  // a colour is chosen to be used
        m_chooseBackground->repaint();
        emit backgroundChosen();
    }
}
