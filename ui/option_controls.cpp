/*
 * Describes the controls of the option group and turns each description into what a widget needs.
 * OptionControlRows hands out the fixed table; for one of its rows and the option's own row,
 * ControlFor picks the control from the value kind, ControlLabel fills in the label and
 * ChoiceItems pairs item labels with the values they apply. The functions keep no state, so they
 * can be called in any order.
 */
#include "ui/option_controls.h"

#include <QStringList>

#include "image/format_table.h"
#include "ui/control_ids.h"

namespace {

// No two labels share a mnemonic letter; a new row needs an unused one, or Qt would only move the
// focus between the two controls. A choice's items pair with the option's choices by position, so
// reordering one side alone would put labels on the wrong values.
constexpr OptionControlRow kControls[] = {
    {.option = "filter",
     .id = IDC_RESAMPLING,
     .label = "&Resampling",
     .items = "Nearest pixel|Smooth"},
    {.option = "quality", .id = IDC_QUALITY, .label = "&Quality ({quality-format-list})"},
    {.option = "lossless", .id = IDC_LOSSLESS, .label = "L&ossless"},
    {.option = "type", .id = IDC_OTHER_TYPE, .label = "Other &type", .items = "None"},
    {.option = "all-formats", .id = IDC_ALL_FORMATS, .label = "Read &all formats"},
    {.option = "keep-dates", .id = IDC_KEEP_DATES, .label = "Keep f&ile dates"},
    {.option = "auto-orient", .id = IDC_AUTO_ORIENT, .label = "Turn photos &upright"},
    {.option = "keep-metadata",
     .id = IDC_KEEP_METADATA,
     .label = "&Keep colour profile and camera data"},
    {.option = "strip-gps", .id = IDC_STRIP_GPS, .label = "Remove &GPS position"},
    {.option = "shrink-only", .id = IDC_SHRINK_ONLY, .label = "S&hrink only"},
    {.option = "background", .id = IDC_BACKGROUND, .label = "&Background for transparent pixels"},
    {.option = "keep-alpha", .id = IDC_KEEP_ALPHA, .label = "Keep trans&parency"},
    {.option = "no-clobber", .id = IDC_NO_CLOBBER, .label = "&Leave existing results alone"},
    {.option = "to-srgb", .id = IDC_TO_SRGB, .label = "Convert colours to &sRGB"},
    {.option = "follow-links",
     .id = IDC_FOLLOW_LINKS,
     .label = "Follo&w links out of the source",
     .belowCommand = true},
    {.option = "fit",
     .id = IDC_FIT,
     .label = "&Fit",
     .items = "Rounded down|Exact",
     .belowCommand = true},
    {.option = "name", .id = IDC_NAME_PATTERN, .label = "Result &names", .belowCommand = true},
};

}  // namespace

// The table has static storage, so the span and pointers to its rows stay valid while the program
// runs.
std::span<const OptionControlRow> OptionControlRows() {
    return kControls;
}

DialogControl ControlFor(const OptionRow& row) {
    switch (row.kind) {
        case ValueKind::kFlag:
            return DialogControl::Check;
        case ValueKind::kChoice:
            return DialogControl::Choice;
        case ValueKind::kColor:
            return DialogControl::Color;
        case ValueKind::kText:
        case ValueKind::kOther:
            return DialogControl::Text;
        case ValueKind::kNumber:
        case ValueKind::kCount:
        case ValueKind::kByteSize:
            break;
    }
    // Numbers, counts and byte sizes break out of the switch to share the number field.
    return DialogControl::Number;
}

QString ControlLabel(const OptionControlRow& control) {
    return QString::fromStdString(WithFormatLists(control.label));
}

std::vector<std::pair<QString, std::string>> ChoiceItems(const OptionRow& row,
                                                         const OptionControlRow& control) {
    const QStringList labels = QString::fromUtf8(control.items).split('|');
    std::vector<std::pair<QString, std::string>> items;
    if (row.choices[0] == nullptr) {
        // The result types, but those of the dialog's own buttons.
        items.emplace_back(labels.value(0), std::string());
        for (const FormatInfo* format : ResultTypes()) {
            if (!format->basicType) {
                items.emplace_back(QString::fromUtf8(format->name),
                                   std::string(format->typeNames[0]));
            }
        }
        return items;
    }
    // The choices end at the first null or at the end of the array, whichever comes first.
    for (size_t i = 0; i < row.choices.size() && row.choices[i] != nullptr; ++i) {
        // With "Rounded down|Exact", label 0 goes with choices[0] and label 1 with choices[1];
        // value() gives an empty label for a choice beyond the last one.
        items.emplace_back(labels.value(qsizetype(i)), row.choices[i]);
    }
    return items;
}
