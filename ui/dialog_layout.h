// The dialog's fixed layout as a resource template would hold it: its
// controls in creation order, placed in dialog units (DialogControls), the
// Tab order, and the factory that makes a control of each kind. Dialog units
// scale with the dialog's font. TagControl gives a control its object name and
// id; Tab then reaches it only when a tab order names it.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <span>

#include "ui/control_ids.h"

class QWidget;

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
};

struct ControlSpec {
    int id;  // 0 for controls nothing refers to
    Kind kind;
    const char* text;  // the resource path for pictures and icons
    int x, y, cx, cy;
    const char* name;
};

constexpr int kDialogWidth = 434;
constexpr int kDialogHeight = 303;
constexpr int kMargin = 7;  // around the "More options" group
constexpr int kResourceFontPoints = 8;
// Counters show up to this many digits whole.
constexpr int kCounterDigits = 9;

// The dialog's controls in the resource's order.
std::span<const ControlSpec> DialogControls();

// The ids Tab walks, in order. The "More options" group's own controls follow
// IDC_MORE_OPTIONS.
std::span<const int> DialogTabOrder();

// A horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its height.
class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);
    int X(int units) const { return (units * m_baseX + 2) / 4; }
    int Y(int units) const { return (units * m_baseY + 4) / 8; }
    QRect Rect(const ControlSpec& c) const { return QRect(X(c.x), Y(c.y), X(c.cx), Y(c.cy)); }

private:
    int m_baseX;
    int m_baseY;
};

// A new control of `kind` showing `text`. The folder
// fields (by id) are CFolderEdit; a progress bar starts hidden.
QWidget* MakeWidget(int id, Kind kind, const QString& text, QWidget* parent);

// Names the control and, for a nonzero id, sets its "controlId" property. A
// control that takes focus takes it by click only until a tab order names it.
void TagControl(QWidget* widget, int id, const char* name);
