/*
 * Builds the group's controls from a table of option rows and translates between them and
 * OptionValues. Call initialize once before the other methods, as it creates the grid, the entries
 * of m_options and the output fields. After that, save and FindProblem turn controls into options
 * through Apply, while show goes the other way through ShowOption, which reads the values back as
 * command-line words. Controls are laid out in the order they are added, with m_slot counting the
 * places handed out so far.
 */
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
#include <QStringList>
#include <algorithm>
#include <iterator>
#include <vector>

#include "convert/option_values.h"
#include "ui/color_swatch_button.h"
#include "ui/dialog_layout.h"
#include "ui/option_controls.h"
#include "ui/option_tooltips.h"

namespace {

// The three slots of a row start at columns 0, 2 and 4. The third is a single column wide, so a
// label and its field do not fit there.
constexpr int kSlotsPerRow = 3;
constexpr int kLastColumn = 4;  // takes the spare width
// The wrapped command shows this many lines and scrolls past them.
constexpr int kCommandLines = 3;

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
QString FieldName(const OptionControlRow& control) {
    QString name = ControlLabel(control).remove('&');
    // Without a bracket indexOf gives -1, for which left returns the whole label.
    return name.left(name.indexOf(" (")).trimmed();
}

}  // namespace

CMoreOptionsGroup::CMoreOptionsGroup(QWidget* parent) : QGroupBox("More options", parent) {
    setObjectName("moreOptionsGroup");
}

void CMoreOptionsGroup::initialize(const CDialogUnits& units, int counterWidth,
                                   ColorChooser chooseColor) {
    m_chooseColor = std::move(chooseColor);
    m_grid = new QGridLayout(this);
    // The table is walked twice so that the command line lands between the two sets of controls.
    // The tab stops are kept in two lists that follow the same division.
    for (const OptionControlRow& control : OptionControlRows()) {
        if (!control.belowCommand) {
            const OptionControl& option = AddOption(control, units, m_tabStops);
            if (control.id == IDC_NO_CLOBBER) {
                // Called right after its check box is added, so that the counter gets the next
                // free slots. The cast needs this row to be of a kind for which AddOption makes a
                // QCheckBox.
                AddSkippedCounter(static_cast<QCheckBox*>(option.field), counterWidth);
            }
        }
    }
    AddCommandLine();
    for (const OptionControlRow& control : OptionControlRows()) {
        if (control.belowCommand) {
            AddOption(control, units, m_laterTabStops);
        }
    }
    AddButtons();
    m_grid->setColumnStretch(kLastColumn, 1);
}

// Hands out the next slot, moving a pair of controls on to a new row when only the third slot is
// left. With m_slot at 5, a check box gets row 1, column 4, span 1; a pair skips to slot 6, which
// is row 2, column 0. A skipped slot stays empty.
CMoreOptionsGroup::Place CMoreOptionsGroup::NextPlace(bool twoControls) {
    const auto last = [this] { return m_slot % kSlotsPerRow == kSlotsPerRow - 1; };
    if (twoControls && last()) {
        ++m_slot;
    }
    const Place place{m_slot / kSlotsPerRow, 2 * (m_slot % kSlotsPerRow), last() ? 1 : 2};
    ++m_slot;
    return place;
}

const CMoreOptionsGroup::OptionControl& CMoreOptionsGroup::AddOption(
    const OptionControlRow& control, const CDialogUnits& units, QList<QWidget*>& tabStops) {
    // Each control row must name an option that FindOption knows, as the result is dereferenced at
    // once.
    const OptionRow& row = *FindOption(control.option);
    // The colour button's click handler keeps a reference to this entry, and the swatch is given
    // the address of its colour, so entries of m_options must not move when more are added. The
    // entry also points at both table rows, which have to outlive the group.
    OptionControl& option = m_options.emplace_back(OptionControl{&row, &control, nullptr});
    const QString text = ControlLabel(control);
    const DialogControl kind = ControlFor(row);
    // A check box carries its own text and needs one place; the other kinds put two widgets side
    // by side.
    const Place place = NextPlace(kind != DialogControl::Check);
    const auto add = [&](QWidget* widget, int id, const QString& name, int column, int span) {
        TagControl(widget, id, qPrintable(name));
        widget->setToolTip(OptionTooltip(row));
        m_grid->addWidget(widget, place.row, column, 1, span);
        // Labels are added with id 0 and stay out of the tab order.
        if (id != 0) {
            tabStops << widget;
        }
    };
    switch (kind) {
        case DialogControl::Check:
            option.field = new QCheckBox(text, this);
            add(option.field, control.id, ObjectName(row.name, "Check"), place.column, place.span);
            break;
        case DialogControl::Choice:
        case DialogControl::Number:
        case DialogControl::Text: {
            const bool choice = kind == DialogControl::Choice;
            const bool textField = kind == DialogControl::Text;
            option.label = new QLabel(text, this);
            add(option.label, 0, ObjectName(row.name, "Label"), place.column, 1);
            if (choice) {
                auto* combo = new QComboBox(this);
                for (const auto& [label, value] : ChoiceItems(row, control)) {
                    combo->addItem(label);
                }
                option.field = combo;
            } else if (textField) {
                option.field = new QLineEdit(this);
            } else {
                auto* field = new QLineEdit(QString::fromStdString(DefaultValueText(row)), this);
                field->setFixedWidth(units.X(30));
                option.field = field;
            }
            add(option.field, control.id, ObjectName(row.name, choice ? "Combo" : "Edit"),
                place.column + 1, 1);
            // The buddy makes the mnemonic in the label's text move the focus to the field.
            option.label->setBuddy(option.field);
            if (!choice && !textField) {
                // Without an alignment the grid would centre a field of fixed width in its cell.
                m_grid->setAlignment(option.field, Qt::AlignLeft);
            }
            break;
        }
        case DialogControl::Color:
            option.field = new QCheckBox(text, this);
            add(option.field, control.id, ObjectName(row.name, "Check"), place.column, 1);
            // The swatch's id follows its check box's.
            static_assert(IDC_CHOOSE_BACKGROUND == IDC_BACKGROUND + 1);
            option.swatch = new CColorSwatchButton("Choose", this);
            option.swatch->ShowColor(&option.color);
            option.swatch->setFixedSize(units.X(39), units.Y(14));
            add(option.swatch, control.id + 1, ObjectName(QString("choose-") + row.name, "Button"),
                place.column + 1, 1);
            m_grid->setAlignment(option.swatch, Qt::AlignLeft);
            connect(option.swatch, &QPushButton::clicked, this,
                    [this, &option] { ChooseColor(option); });
            break;
    }
    return option;
}

void CMoreOptionsGroup::AddSkippedCounter(QCheckBox* noClobber, int counterWidth) {
    const Place place = NextPlace(true);
    auto* label = new QLabel("Skipped", this);
    TagControl(label, 0, "skippedLabel");
    // The cast relies on MakeWidget making a QLineEdit for Kind::Counter.
    m_skipped = static_cast<QLineEdit*>(MakeWidget(IDC_SKIPPED, Kind::Counter, QString(), this));
    TagControl(m_skipped, IDC_SKIPPED, "skippedEdit");
    m_skipped->setFixedWidth(counterWidth);
    m_grid->addWidget(label, place.row, place.column);
    m_grid->addWidget(m_skipped, place.row, place.column + 1);
    m_grid->setAlignment(m_skipped, Qt::AlignLeft);
    for (QWidget* widget : {static_cast<QWidget*>(label), static_cast<QWidget*>(m_skipped)}) {
        widget->setVisible(false);
        // The signal toggled comes from setChecked as well as from a click, so the counter also
        // appears when ShowOption ticks the box. Both widgets start hidden to match a box that
        // starts unticked.
        connect(noClobber, &QCheckBox::toggled, widget, &QWidget::setVisible);
    }
}

void CMoreOptionsGroup::AddCommandLine() {
    // The first row with no slot used, found by rounding up: with m_slot at 7, rows 0 to 2 are
    // taken and (7 + 2) / 3 gives 3; with 6 it gives 2.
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
    // The document's margin lies above and below the text, inside the widget's own margins;
    // without both, fewer than kCommandLines lines would be in sight.
    m_wrappedCommand->setFixedHeight(kCommandLines * m_wrappedCommand->fontMetrics().lineSpacing() +
                                     2 * int(m_wrappedCommand->document()->documentMargin()) +
                                     margins.top() + margins.bottom());
    m_grid->addWidget(m_wrappedCommand, row + 1, 1, 1, 3);
    // Moves past the two rows filled here without NextPlace: if the field is in row 3 and the
    // wrapped text in row 4, the next slot is 15, the start of row 5.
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
    // The preset goes through OptionValues instead of setting controls itself, so show brings
    // every control into line with whatever the option changed. Saving first carries the current
    // settings over, so those that the option leaves alone are kept.
    connect(preset, &QPushButton::clicked, this, [this, photo] {
        OptionValues values;
        save(values);
        std::string error;
        ApplyOption(*photo, nullptr, values, &error);
        show(values);
    });
    connect(preview, &QPushButton::clicked, this, &CMoreOptionsGroup::previewRequested);
}

// Applies one control to `values` as its command-line option would be. A control that asks for
// nothing returns true and leaves `values` alone: an unticked check box, an empty text, a choice
// item without a value. A number is passed on even when empty, so that ApplyOption can refuse it,
// and an unticked colour is sent as "none" instead of being left out.
bool CMoreOptionsGroup::Apply(const OptionControl& option, OptionValues& values,
                              std::string* error) const {
    const OptionRow& row = *option.row;
    switch (ControlFor(row)) {
        case DialogControl::Check:
            return !static_cast<QCheckBox*>(option.field)->isChecked() ||
                   ApplyOption(row, nullptr, values, error);
        case DialogControl::Choice: {
            const int index = static_cast<QComboBox*>(option.field)->currentIndex();
            const auto items = ChoiceItems(row, *option.control);
            // The index is -1 when nothing is selected. Otherwise it fits these items, because the
            // combo box was filled from the same ChoiceItems call in the same order.
            if (index < 0 || size_t(index) >= items.size() || items[size_t(index)].second.empty()) {
                return true;
            }
            return ApplyOption(row, items[size_t(index)].second.c_str(), values, error);
        }
        case DialogControl::Number:
            return ApplyOption(
                row, static_cast<QLineEdit*>(option.field)->text().trimmed().toStdString().c_str(),
                values, error);
        case DialogControl::Text: {
            // Kept as typed, unlike a number, so blanks count as part of the value.
            const QString text = static_cast<QLineEdit*>(option.field)->text();
            return text.isEmpty() || ApplyOption(row, text.toStdString().c_str(), values, error);
        }
        case DialogControl::Color:
            // The string ColorText returns lives until the whole return statement is done, so its
            // pointer stays valid during the call.
            return ApplyOption(row,
                               static_cast<QCheckBox*>(option.field)->isChecked()
                                   ? ColorText(option.color).c_str()
                                   : "none",
                               values, error);
    }
    return true;
}

// Applies the entries in the order they were added. Error texts are dropped here; a caller that
// has to know about a faulty field asks FindProblem first.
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

// Sets one control from the words ReadBackOption gives for its option, so the control shows what a
// command line with these values would say.
void CMoreOptionsGroup::ShowOption(OptionControl& option, const OptionValues& values) {
    const OptionRow& row = *option.row;
    // A copy, as resize is switched on for this reading alone and the caller's values must not
    // change. The choice items below are tried on copies of it, so both sides of the comparison
    // are read under the same setting.
    OptionValues sized = values;
    sized.settings.resize = true;
    std::vector<std::string> words;
    ReadBackOption(row, sized, words);
    // The value of "--name=VALUE"; empty for a bare word or none.
    const std::string prefix = std::string("--") + row.name + "=";
    // rfind with position 0 tests whether the word starts with the prefix. For a row named "x",
    // "--x=5" gives "5", while "--x" alone gives an empty value.
    const QString value = words.empty() || words[0].rfind(prefix, 0) != 0
                              ? QString()
                              : QString::fromStdString(words[0].substr(prefix.size()));
    switch (ControlFor(row)) {
        case DialogControl::Check:
            static_cast<QCheckBox*>(option.field)->setChecked(!words.empty());
            break;
        case DialogControl::Choice: {
            // The first item whose value reads back as the values do.
            const auto items = ChoiceItems(row, *option.control);
            // Each item is applied to a fresh copy and read back, so the comparison is between
            // words in the same form, not between an item's spelling and the setting. An item
            // without a value leaves `back` empty and so matches when the option gave no words. An
            // item that ApplyOption refuses is passed over, and if none matches the selection
            // stays as it was.
            for (size_t index = 0; index < items.size(); ++index) {
                OptionValues chosen = sized;
                std::vector<std::string> back;
                std::string error;
                const std::string& item = items[index].second;
                if (!item.empty() && ApplyOption(row, item.c_str(), chosen, &error)) {
                    ReadBackOption(row, chosen, back);
                } else if (!item.empty()) {
                    continue;
                }
                if (back == words) {
                    static_cast<QComboBox*>(option.field)->setCurrentIndex(int(index));
                    break;
                }
            }
            break;
        }
        case DialogControl::Number:
            static_cast<QLineEdit*>(option.field)
                ->setText(value.isEmpty() ? QString::fromStdString(DefaultValueText(row)) : value);
            break;
        case DialogControl::Text:
            static_cast<QLineEdit*>(option.field)->setText(value);
            break;
        case DialogControl::Color: {
            // Starts from the present colour, so an option without a value unticks the box but
            // leaves the swatch as it was, ready for the next time the box is ticked.
            COLORREF color = option.color;
            const bool on = !value.isEmpty() && ParseColor(value.toStdString(), &color);
            option.color = color;
            option.swatch->repaint();
            static_cast<QCheckBox*>(option.field)->setChecked(on);
            break;
        }
    }
}

// Gives the first faulty field in the order of m_options, or nothing. Only numbers and texts are
// tested, as the other kinds offer nothing to mistype.
std::optional<InputProblem> CMoreOptionsGroup::FindProblem() const {
    for (const OptionControl& option : m_options) {
        const DialogControl kind = ControlFor(*option.row);
        if (kind != DialogControl::Number && kind != DialogControl::Text) {
            continue;
        }
        // Fresh values for each field, so one field's setting cannot affect the verdict on
        // another.
        OptionValues values;
        std::string error;
        if (Apply(option, values, &error)) {
            continue;
        }
        const QString text = static_cast<QLineEdit*>(option.field)->text();
        const QString name = FieldName(*option.control);
        const QString expected = QString::fromStdString(ExpectedValue(*option.row));
        if (kind == DialogControl::Text) {
            // One arg call fills in all the parts together, so a "%1" typed into the field is
            // shown as it is and not replaced.
            return InputProblem{option.field, QString("The \"%1\" '%2' cannot be used: %3.")
                                                  .arg(name, text, QString::fromStdString(error))};
        }
        return InputProblem{option.field,
                            text.trimmed().isEmpty()
                                ? QString("The \"%1\" is empty. Enter %2.").arg(name, expected)
                                : QString("The \"%1\" '%2' is not %3.").arg(name, text, expected)};
    }
    return std::nullopt;
}

void CMoreOptionsGroup::ShowSkipped(int32_t n) {
    m_skipped->setText(QString::number(n));
}

void CMoreOptionsGroup::ShowCommandLine(const QString& text) {
    m_commandLine->setText(text);
    // setText leaves the cursor at the end, which would scroll a long command to its tail.
    m_commandLine->setCursorPosition(0);
    m_wrappedCommand->setPlainText(text);
}

void CMoreOptionsGroup::ChooseColor(OptionControl& option) {
    const QColor chosen = m_chooseColor(ColorFromColorRef(option.color));
    // An invalid colour means that nothing was chosen, so the entry stays unchanged and no signal
    // is sent.
    if (chosen.isValid()) {
        // Stored before the box is ticked, so a slot on toggled that calls save already gets the
        // new colour.
        option.color = RGB(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()));
        static_cast<QCheckBox*>(option.field)->setChecked(true);  // a colour is chosen to be used
        option.swatch->repaint();
        // Needed besides toggled, which is not sent when the box was ticked already.
        emit colorChosen();
    }
}
