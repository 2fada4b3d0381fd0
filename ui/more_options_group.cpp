#include "ui/more_options_group.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <iterator>
#include <vector>

#include "convert/option_values.h"
#include "ui/color_swatch_button.h"
#include "ui/dialog_layout.h"
#include "ui/option_tooltips.h"

namespace {

// The grid's reading order as the group was drawn, by control id; rows with
// a dialog label not named here follow in the table's order.
constexpr int kDrawnOrder[] = {
    IDC_RESAMPLING, IDC_QUALITY,     IDC_LOSSLESS,      IDC_OTHER_TYPE, IDC_ALL_FORMATS,
    IDC_KEEP_DATES, IDC_AUTO_ORIENT, IDC_KEEP_METADATA, IDC_STRIP_GPS,  IDC_SHRINK_ONLY,
    IDC_BACKGROUND, IDC_KEEP_ALPHA,  IDC_NO_CLOBBER,    IDC_TO_SRGB,
};
constexpr int kSlotsPerRow = 3;
constexpr int kLastColumn = 4;  // takes the spare width
// The wrapped command shows this many lines and scrolls past them.
constexpr int kCommandLines = 3;

bool Drawn(const OptionRow& row) {
    return std::find(std::begin(kDrawnOrder), std::end(kDrawnOrder), row.dialogId) !=
           std::end(kDrawnOrder);
}

std::vector<const OptionRow*> DialogRows() {
    std::vector<const OptionRow*> rows;
    for (const OptionRow& row : OptionTable()) {
        if (row.dialogLabel != nullptr && row.control != DialogControl::None) {
            rows.push_back(&row);
        }
    }
    const auto rank = [](const OptionRow* row) {
        return std::find(std::begin(kDrawnOrder), std::end(kDrawnOrder), row->dialogId) -
               std::begin(kDrawnOrder);
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&rank](const OptionRow* a, const OptionRow* b) { return rank(a) < rank(b); });
    return rows;
}

// "keep-alpha" and "Check": "keepAlphaCheck".
QString ObjectName(const QString& option, const char* suffix) {
    QString name;
    for (const QString& word : option.split('-')) {
        name += name.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
    }
    return name + suffix;
}

// The field's name in warnings: its label without the mnemonic or a note in
// brackets ("&Quality (JPEG, ...)": "Quality").
QString FieldName(const OptionRow& row) {
    QString name = QString::fromUtf8(row.dialogLabel).remove('&');
    return name.left(name.indexOf(" (")).trimmed();
}

// A Choice's items, "Label=value" or a bare label that applies nothing.
QStringList ChoiceItems(const OptionRow& row) {
    return QString::fromUtf8(row.choices).split('|');
}

// A number field starts at the default its help names ("(default 75)"),
// empty when it names none.
QString DefaultNumber(const OptionRow& row) {
    static const QRegularExpression kDefault("\\(default (\\d+)\\)");
    return kDefault.match(QString::fromUtf8(row.help)).captured(1);
}

// What a row takes, in its own words: its refusal's part after "expected ".
QString Expected(const std::string& error) {
    const QString text = QString::fromStdString(error);
    const QString expected = "expected ";
    const qsizetype at = text.indexOf(expected);
    return at < 0 ? text : text.mid(at + expected.size());
}

}  // namespace

CMoreOptionsGroup::CMoreOptionsGroup(QWidget* parent) : QGroupBox("More options", parent) {
    setObjectName("moreOptionsGroup");
}

void CMoreOptionsGroup::initialize(const CDialogUnits& units, int counterWidth,
                                   ColorChooser chooseColor) {
    m_chooseColor = std::move(chooseColor);
    m_grid = new QGridLayout(this);
    const std::vector<const OptionRow*> rows = DialogRows();
    for (const OptionRow* row : rows) {
        if (Drawn(*row)) {
            const OptionControl& option = AddOption(*row, units, m_tabStops);
            if (row->dialogId == IDC_NO_CLOBBER) {
                AddSkippedCounter(static_cast<QCheckBox*>(option.field), counterWidth);
            }
        }
    }
    AddCommandLine();
    for (const OptionRow* row : rows) {
        if (!Drawn(*row)) {
            AddOption(*row, units, m_laterTabStops);
        }
    }
    AddButtons();
    m_grid->setColumnStretch(kLastColumn, 1);
}

CMoreOptionsGroup::Place CMoreOptionsGroup::NextPlace(bool twoControls) {
    const auto last = [this] { return m_slot % kSlotsPerRow == kSlotsPerRow - 1; };
    if (twoControls && last()) {
        ++m_slot;
    }
    const Place place{m_slot / kSlotsPerRow, 2 * (m_slot % kSlotsPerRow), last() ? 1 : 2};
    ++m_slot;
    return place;
}

const CMoreOptionsGroup::OptionControl& CMoreOptionsGroup::AddOption(const OptionRow& row,
                                                                     const CDialogUnits& units,
                                                                     QList<QWidget*>& tabStops) {
    OptionControl& option = m_options.emplace_back(OptionControl{&row, nullptr});
    const QString text = QString::fromUtf8(row.dialogLabel);
    const Place place = NextPlace(row.control != DialogControl::Check);
    const auto add = [&](QWidget* widget, int id, const QString& name, int column, int span) {
        TagControl(widget, id, qPrintable(name));
        widget->setToolTip(OptionTooltip(row));
        m_grid->addWidget(widget, place.row, column, 1, span);
        if (id != 0) {
            tabStops << widget;
        }
    };
    switch (row.control) {
        case DialogControl::Check:
            option.field = new QCheckBox(text, this);
            add(option.field, row.dialogId, ObjectName(row.name, "Check"), place.column,
                place.span);
            break;
        case DialogControl::Choice:
        case DialogControl::Number:
        case DialogControl::Text: {
            const bool choice = row.control == DialogControl::Choice;
            const bool textField = row.control == DialogControl::Text;
            option.label = new QLabel(text, this);
            add(option.label, 0, ObjectName(row.name, "Label"), place.column, 1);
            if (choice) {
                auto* combo = new QComboBox(this);
                for (const QString& item : ChoiceItems(row)) {
                    combo->addItem(item.section('=', 0, 0));
                }
                option.field = combo;
            } else if (textField) {
                option.field = new QLineEdit(this);
            } else {
                auto* field = new QLineEdit(DefaultNumber(row), this);
                field->setFixedWidth(units.X(30));
                option.field = field;
            }
            add(option.field, row.dialogId, ObjectName(row.name, choice ? "Combo" : "Edit"),
                place.column + 1, 1);
            option.label->setBuddy(option.field);
            if (!choice && !textField) {
                m_grid->setAlignment(option.field, Qt::AlignLeft);
            }
            break;
        }
        case DialogControl::Color:
            option.field = new QCheckBox(text, this);
            add(option.field, row.dialogId, ObjectName(row.name, "Check"), place.column, 1);
            // The swatch's id follows its check box's.
            static_assert(IDC_CHOOSE_BACKGROUND == IDC_BACKGROUND + 1);
            option.swatch = new CColorSwatchButton("Choose", this);
            option.swatch->ShowColor(&option.color);
            option.swatch->setFixedSize(units.X(39), units.Y(14));
            add(option.swatch, row.dialogId + 1,
                ObjectName(QString("choose-") + row.name, "Button"), place.column + 1, 1);
            m_grid->setAlignment(option.swatch, Qt::AlignLeft);
            connect(option.swatch, &QPushButton::clicked, this,
                    [this, &option] { ChooseColor(option); });
            break;
        case DialogControl::None:  // not among DialogRows()
            break;
    }
    return option;
}

void CMoreOptionsGroup::AddSkippedCounter(QCheckBox* noClobber, int counterWidth) {
    const Place place = NextPlace(true);
    auto* label = new QLabel("Skipped", this);
    TagControl(label, 0, "skippedLabel");
    m_skipped = static_cast<QLineEdit*>(MakeWidget(IDC_SKIPPED, Kind::Counter, QString(), this));
    TagControl(m_skipped, IDC_SKIPPED, "skippedEdit");
    m_skipped->setFixedWidth(counterWidth);
    m_grid->addWidget(label, place.row, place.column);
    m_grid->addWidget(m_skipped, place.row, place.column + 1);
    m_grid->setAlignment(m_skipped, Qt::AlignLeft);
    for (QWidget* widget : {static_cast<QWidget*>(label), static_cast<QWidget*>(m_skipped)}) {
        widget->setVisible(false);
        connect(noClobber, &QCheckBox::toggled, widget, &QWidget::setVisible);
    }
}

void CMoreOptionsGroup::AddCommandLine() {
    const int row = (m_slot + kSlotsPerRow - 1) / kSlotsPerRow;
    auto* label = new QLabel("Comman&d line", this);
    TagControl(label, 0, "commandLineLabel");
    m_commandLine =
        static_cast<QLineEdit*>(MakeWidget(IDC_COMMAND_LINE, Kind::Counter, QString(), this));
    TagControl(m_commandLine, IDC_COMMAND_LINE, "commandLineEdit");
    label->setBuddy(m_commandLine);
    auto* copy = new QPushButton("Cop&y", this);
    TagControl(copy, IDC_COPY_COMMAND_LINE, "copyCommandLineButton");
    m_grid->addWidget(label, row, 0);
    m_grid->addWidget(m_commandLine, row, 1, 1, 3);
    m_grid->addWidget(copy, row, kLastColumn);
    m_grid->setAlignment(copy, Qt::AlignLeft);
    m_tabStops << m_commandLine << copy;
    connect(copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_commandLine->text()); });

    // The whole command, wrapped, below the field; its height is fixed, so
    // the group's size stays what the grid asked for when it was made.
    m_wrappedCommand = new QPlainTextEdit(this);
    TagControl(m_wrappedCommand, 0, "commandLineText");
    m_wrappedCommand->setReadOnly(true);
    m_wrappedCommand->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_wrappedCommand->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_wrappedCommand->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const QMargins margins = m_wrappedCommand->contentsMargins();
    m_wrappedCommand->setFixedHeight(kCommandLines * m_wrappedCommand->fontMetrics().lineSpacing() +
                                     2 * int(m_wrappedCommand->document()->documentMargin()) +
                                     margins.top() + margins.bottom());
    m_grid->addWidget(m_wrappedCommand, row + 1, 1, 1, 3);
    m_slot = (row + 2) * kSlotsPerRow;
}

void CMoreOptionsGroup::AddButtons() {
    const OptionRow* photo = FindOption("photo");
    auto* preset = new QPushButton("Photo s&ettings", this);
    TagControl(preset, IDC_PHOTO_SETTINGS, "photoSettingsButton");
    preset->setToolTip(OptionTooltip(*photo));
    auto* preview = new QPushButton("Pre&view...", this);
    TagControl(preview, IDC_PREVIEW, "previewButton");
    preview->setToolTip(
        "The first image of the source folder, or one you choose, as the "
        "current settings would write it");
    const Place place = NextPlace(true);
    m_grid->addWidget(preset, place.row, place.column);
    m_grid->addWidget(preview, place.row, place.column + 1);
    m_laterTabStops << preset << preview;
    connect(preset, &QPushButton::clicked, this, [this, photo] {
        OptionValues values;
        save(values);
        std::string error;
        photo->apply(nullptr, values, &error);
        show(values);
    });
    connect(preview, &QPushButton::clicked, this, &CMoreOptionsGroup::previewRequested);
}

bool CMoreOptionsGroup::Apply(const OptionControl& option, OptionValues& values,
                              std::string* error) const {
    const OptionRow& row = *option.row;
    switch (row.control) {
        case DialogControl::Check:
            return !static_cast<QCheckBox*>(option.field)->isChecked() ||
                   row.apply(nullptr, values, error);
        case DialogControl::Choice: {
            const int index = static_cast<QComboBox*>(option.field)->currentIndex();
            const QStringList items = ChoiceItems(row);
            if (index < 0 || index >= items.size() || !items[index].contains('=')) {
                return true;
            }
            return row.apply(items[index].section('=', 1).toStdString().c_str(), values, error);
        }
        case DialogControl::Number:
            return row.apply(
                static_cast<QLineEdit*>(option.field)->text().trimmed().toStdString().c_str(),
                values, error);
        case DialogControl::Text: {
            const QString text = static_cast<QLineEdit*>(option.field)->text();
            return text.isEmpty() || row.apply(text.toStdString().c_str(), values, error);
        }
        case DialogControl::Color:
            return row.apply(static_cast<QCheckBox*>(option.field)->isChecked()
                                 ? ColorText(option.color).c_str()
                                 : "none",
                             values, error);
        case DialogControl::None:
            break;
    }
    return true;
}

void CMoreOptionsGroup::save(OptionValues& values) const {
    for (const OptionControl& option : m_options) {
        std::string error;
        Apply(option, values, &error);
    }
}

void CMoreOptionsGroup::show(const OptionValues& values) {
    for (OptionControl& option : m_options) {
        ShowOption(option, values);
    }
}

void CMoreOptionsGroup::ShowOption(OptionControl& option, const OptionValues& values) {
    const OptionRow& row = *option.row;
    OptionValues sized = values;
    sized.settings.resize = true;
    std::vector<std::string> words;
    row.readBack(sized, words);
    // The value of "--name=VALUE"; empty for a bare word or none.
    const std::string prefix = std::string("--") + row.name + "=";
    const QString value = words.empty() || words[0].rfind(prefix, 0) != 0
                              ? QString()
                              : QString::fromStdString(words[0].substr(prefix.size()));
    switch (row.control) {
        case DialogControl::Check:
            static_cast<QCheckBox*>(option.field)->setChecked(!words.empty());
            break;
        case DialogControl::Choice: {
            // The first item whose value reads back as the values do.
            const QStringList items = ChoiceItems(row);
            for (int index = 0; index < items.size(); ++index) {
                OptionValues chosen = sized;
                std::vector<std::string> back;
                std::string error;
                if (items[index].contains('=') &&
                    row.apply(items[index].section('=', 1).toStdString().c_str(), chosen, &error)) {
                    row.readBack(chosen, back);
                } else if (items[index].contains('=')) {
                    continue;
                }
                if (back == words) {
                    static_cast<QComboBox*>(option.field)->setCurrentIndex(index);
                    break;
                }
            }
            break;
        }
        case DialogControl::Number:
            static_cast<QLineEdit*>(option.field)
                ->setText(value.isEmpty() ? DefaultNumber(row) : value);
            break;
        case DialogControl::Text:
            static_cast<QLineEdit*>(option.field)->setText(value);
            break;
        case DialogControl::Color: {
            COLORREF color = option.color;
            const bool on = !value.isEmpty() && ParseColor(value.toStdString(), &color);
            option.color = color;
            option.swatch->repaint();
            static_cast<QCheckBox*>(option.field)->setChecked(on);
            break;
        }
        case DialogControl::None:
            break;
    }
}

std::optional<InputProblem> CMoreOptionsGroup::FindProblem() const {
    for (const OptionControl& option : m_options) {
        if (option.row->control != DialogControl::Number &&
            option.row->control != DialogControl::Text) {
            continue;
        }
        OptionValues values;
        std::string error;
        if (Apply(option, values, &error)) {
            continue;
        }
        const QString text = static_cast<QLineEdit*>(option.field)->text();
        const QString name = FieldName(*option.row);
        if (option.row->control == DialogControl::Text) {
            return InputProblem{option.field, QString("The \"%1\" '%2' cannot be used: %3.")
                                                  .arg(name, text, QString::fromStdString(error))};
        }
        return InputProblem{
            option.field,
            text.trimmed().isEmpty()
                ? QString("The \"%1\" is empty. Enter %2.").arg(name, Expected(error))
                : QString("The \"%1\" '%2' is not %3.").arg(name, text, Expected(error))};
    }
    return std::nullopt;
}

void CMoreOptionsGroup::ShowSkipped(int32_t n) {
    m_skipped->setText(QString::number(n));
}

void CMoreOptionsGroup::ShowCommandLine(const QString& text) {
    m_commandLine->setText(text);
    m_commandLine->setCursorPosition(0);
    m_wrappedCommand->setPlainText(text);
}

void CMoreOptionsGroup::ChooseColor(OptionControl& option) {
    const QColor chosen = m_chooseColor(ColorFromColorRef(option.color));
    if (chosen.isValid()) {
        option.color = RGB(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()));
        static_cast<QCheckBox*>(option.field)->setChecked(true);  // a colour is chosen to be used
        option.swatch->repaint();
        emit colorChosen();
    }
}
