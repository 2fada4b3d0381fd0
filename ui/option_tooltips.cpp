/*
 * Puts the option table's help text on widgets. SetDialogTooltips walks a fixed list of control
 * ids, asks the caller for each widget and gives it the text OptionTooltip makes for the matching
 * option.
 */
#include "ui/option_tooltips.h"

#include <QWidget>

#include "ui/control_ids.h"

namespace {

// The dialog's own controls and the option each one sets.
constexpr struct {
    int id;
    const char* option;
} kMatches[] = {
    {IDC_CONVERT_TO_SIZE, "size"}, {IDC_HEIGHT, "size"},          {IDC_WIDTH, "size"},
    {IDC_FILL_FREE_AREA, "fill"},  {IDC_CHOOSE_COLOR, "fill"},    {IDC_CONVERT_TO_TYPE, "type"},
    {IDC_TYPE_BMP, "type"},        {IDC_TYPE_JPEG, "type"},       {IDC_TYPE_GIF, "type"},
    {IDC_TYPE_PNG, "type"},        {IDC_CONVERT_NAMES, "number"},
};

}  // namespace

QString OptionTooltip(const OptionRow& row) {
    return QString::fromStdString(OptionHelp(row)).replace('\n', ' ');
}

void SetDialogTooltips(const std::function<QWidget*(int id)>& control) {
    for (const auto& match : kMatches) {
        if (QWidget* widget = control(match.id)) {
            // The result is dereferenced unchecked, so each name in kMatches must exist in the
            // option table.
            widget->setToolTip(OptionTooltip(*FindOption(match.option)));
        }
    }
}
