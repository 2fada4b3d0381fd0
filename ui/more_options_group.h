// The "More options" group: a control for every option of the dialog's
// option controls (option_controls.h), in their order, made from the option's
// value kind (check box; combo box of the choices; label and number or text
// field; check box and colour swatch), with the option's --help text as its
// tooltip and the control row's id and label; then the "Skipped"
// counter, shown while "Leave existing results alone" is checked, and the
// imgconv command with Copy, in a field and whole below it, wrapped in a few
// lines that scroll and select by mouse; then the rows not drawn before (fit, result
// names: label and text field), "Photo settings" and "Preview". They sit on a
// grid of label, field, label, field and a last column that takes the spare
// width, and Tab takes them in the grid's reading order, the counter aside,
// those below the command line after the dialog's own. save() hands each
// control's value to its row; left at their starting values they
// change nothing. show() sets the controls to the values, as the rows read
// them back; "Photo settings" applies -P's row to the group's values and
// shows them, so each stays changeable.
#pragma once

#include <QColor>
#include <QGroupBox>
#include <QList>
#include <functional>
#include <list>
#include <optional>
#include <string>

#include "convert/option_table.h"
#include "ui/input_checks.h"

struct OptionControlRow;
class CColorSwatchButton;
class CDialogUnits;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class CMoreOptionsGroup : public QGroupBox {
    Q_OBJECT
public:
    // Opens a colour chooser at `initial`; an invalid colour when cancelled.
    using ColorChooser = std::function<QColor(const QColor& initial)>;

    explicit CMoreOptionsGroup(QWidget* parent);

    // Builds the controls; the "Skipped" counter is `counterWidth` wide, as
    // the dialog's own counters.
    void initialize(const CDialogUnits& units, int counterWidth, ColorChooser chooseColor);

    // Applies every control's value through its row: a checked box as the
    // bare option, a choice as its value (none for an item without one), a
    // number field's text, a colour as RRGGBB while checked and "none" when
    // not. A value the row refuses is left out (FindProblem names it).
    void save(OptionValues& values) const;

    // Sets every control to what the values' read-back words say (as with a
    // size, so that the fit's choices show too); a row that reads back
    // nothing shows its starting value.
    void show(const OptionValues& values);
    using QGroupBox::show;

    // The first number or text field, in grid order, whose text its row refuses, and why.
    std::optional<InputProblem> FindProblem() const;

    // The controls Tab reaches, in order.
    const QList<QWidget*>& TabStops() const { return m_tabStops; }
    // Those below the command line, which Tab reaches after the dialog's own.
    const QList<QWidget*>& LaterTabStops() const { return m_laterTabStops; }

    void ShowSkipped(int32_t n);
    // Empty when no command fits the settings.
    void ShowCommandLine(const QString& text);

signals:
    // A colour was chosen through a swatch (its check box is then checked).
    void colorChosen();
    void previewRequested();

private:
    // One row's controls.
    struct OptionControl {
        const OptionRow* row;
        const OptionControlRow* control;
        QWidget* field;                        // the check box, combo box, number or text field
        QLabel* label = nullptr;               // Choice, Number and Text
        CColorSwatchButton* swatch = nullptr;  // Color
        COLORREF color = RGB(255, 255, 255);   // Color: the swatch's
    };

    // A slot of the grid: columns 0-1, 2-3, or the last column alone.
    struct Place {
        int row, column, span;
    };
    // The next free slot; one for two controls side by side is never the last column.
    Place NextPlace(bool twoControls);
    const OptionControl& AddOption(const OptionControlRow& control, const CDialogUnits& units,
                                   QList<QWidget*>& tabStops);
    // "Photo settings" and "Preview".
    void AddButtons();
    void ShowOption(OptionControl& option, const OptionValues& values);
    // Shown while `noClobber` is checked.
    void AddSkippedCounter(QCheckBox* noClobber, int counterWidth);
    void AddCommandLine();
    bool Apply(const OptionControl& option, OptionValues& values, std::string* error) const;
    void ChooseColor(OptionControl& option);

    QGridLayout* m_grid = nullptr;
    int m_slot = 0;                      // grid slots taken so far, three a row
    std::list<OptionControl> m_options;  // the swatches hold their colour's address
    QList<QWidget*> m_tabStops;
    QList<QWidget*> m_laterTabStops;
    QLineEdit* m_skipped = nullptr;
    QLineEdit* m_commandLine = nullptr;
    QPlainTextEdit* m_wrappedCommand = nullptr;
    ColorChooser m_chooseColor;
};
