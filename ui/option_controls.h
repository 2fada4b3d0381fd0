// The dialog's facts about the options it offers in "More options", one row
// per option, keyed by the option's name in the option table: the control's
// id, its label with its mnemonic (which may name a {…-formats} list of the
// format table) and, for a choice, the labels of its values. The table's
// order is the grid's reading order; rows marked `belowCommand` follow the
// command line. The control itself follows the option's value kind.
#pragma once

#include <QString>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convert/option_table.h"

enum class DialogControl : uint8_t { Check, Choice, Number, Color, Text };

struct OptionControlRow {
    const char* option;
    int id;
    const char* label;
    // A choice's item labels, '|' between them, in the order of the option's
    // choices; for --type the item that keeps the type, the result types
    // without a button of their own following it.
    const char* items = nullptr;
    bool belowCommand = false;
};

std::span<const OptionControlRow> OptionControlRows();

// The control an option's value kind takes.
DialogControl ControlFor(const OptionRow& row);

// The control row's label, its format lists filled in: "&Quality (JPEG, …)".
QString ControlLabel(const OptionControlRow& control);

// A choice's items: their labels and the values they apply (empty: none).
std::vector<std::pair<QString, std::string>> ChoiceItems(const OptionRow& row,
                                                         const OptionControlRow& control);
