// Tooltips from the option table: an option's --help lines as one paragraph,
// on the "More options" group's controls and on the dialog's own controls
// that set what an imgconv option sets (size, fill, type, number).
#pragma once

#include <QString>
#include <functional>

#include "convert/option_table.h"

class QWidget;

QString OptionTooltip(const OptionRow& row);

// Gives each of the dialog's own controls that an option matches its
// option's tooltip; `control` finds a control by id.
void SetDialogTooltips(const std::function<QWidget*(int id)>& control);
