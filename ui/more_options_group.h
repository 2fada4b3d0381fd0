// The "More options" group: the command line's options beyond the dialog's
// own fields, on a grid of label, field, label, field and a last column that
// takes the spare width; the "Skipped" counter, shown while "Leave existing
// results alone" is checked; and the imgconv command with Copy. Left at their
// defaults the options change nothing. Each control carries its id and object
// name (TagControl); Tab takes them in grid order, the counter aside.
#pragma once

#include <QColor>
#include <QGroupBox>
#include <QList>
#include <functional>
#include <optional>

#include "convert/settings.h"
#include "ui/input_checks.h"

class CColorSwatchButton;
class CDialogUnits;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class CMoreOptionsGroup : public QGroupBox {
    Q_OBJECT
public:
    // Opens a colour chooser at `initial`; an invalid colour when cancelled.
    using ColorChooser = std::function<QColor(const QColor& initial)>;

    explicit CMoreOptionsGroup(QWidget* parent);

    // Builds the controls; the "Skipped" counter is `counterWidth` wide, as
    // the dialog's own counters.
    void initialize(const CDialogUnits& units, int counterWidth, ColorChooser chooseColor);

    // Writes the group's settings.
    void save(ConvertExtras& extras) const;

    // The extension chosen under "Other type"; null for "None", which leaves
    // the type to the dialog's radio buttons.
    const char* OtherTypeExtension() const;

    // A field whose value no run takes, and why.
    std::optional<InputProblem> FindProblem() const;

    // The controls Tab reaches, in order.
    const QList<QWidget*>& TabStops() const { return m_tabStops; }

    void ShowSkipped(int32_t n);
    // Empty when no command fits the settings.
    void ShowCommandLine(const QString& text);

signals:
    // "Other type" moved to a type (true) or back to "None".
    void otherTypeChosen(bool chosen);
    // The background colour changed through its chooser.
    void backgroundChosen();

private:
    void OnChooseBackground();

    QList<QWidget*> m_tabStops;
    QComboBox* m_resampling = nullptr;
    QComboBox* m_otherType = nullptr;
    QLineEdit* m_quality = nullptr;
    QLineEdit* m_skipped = nullptr;
    QLineEdit* m_commandLine = nullptr;
    QCheckBox* m_useBackground = nullptr;
    CColorSwatchButton* m_chooseBackground = nullptr;
    COLORREF m_background = RGB(255, 255, 255);
    ColorChooser m_chooseColor;
};
