/*
 * Turns a static table of controls into Qt widgets, one kind at a time, with positions that follow
 * the font. A caller walks DialogControls, passes each entry to MakeWidget, places the result with
 * the rectangle CDialogUnits computes and marks it with TagControl. The steps share no state
 * beyond the constant tables, and MakeWidget neither positions nor names what it creates.
 * TagControl takes Tab focus away, so the order from DialogTabOrder has to be applied after it.
 */
#include "ui/dialog_layout.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "ui/color_swatch_button.h"
#include "ui/error_image_list.h"
#include "ui/folder_edit.h"

namespace {

// All positions count from one common origin, not from the enclosing group box: "Source folder" at
// 19, 22 lies inside the group that starts at 7, 7. A group box therefore only draws a frame, and
// moving one means moving the entries within it too.
constexpr ControlSpec kControls[] = {
    {0, Kind::Group, "Image folders", 7, 7, 224, 55, "imageFoldersGroup"},
    {0, Kind::Label, "Source folder", 19, 22, 44, 8, "sourceFolderLabel"},
    {IDC_SOURCE_FOLDER, Kind::Edit, "", 69, 20, 127, 14, "sourceFolderEdit"},
    {0, Kind::Label, "Result folder", 20, 39, 42, 8, "resultFolderLabel"},
    {IDC_RESULT_FOLDER, Kind::Edit, "", 69, 39, 128, 14, "resultFolderEdit"},
    {IDC_BROWSE_SOURCE, Kind::Button, ":/images/icon136.png", 196, 20, 15, 14,
     "browseSourceButton"},
    {IDC_BROWSE_RESULT, Kind::Button, ":/images/icon137.png", 196, 39, 15, 14,
     "browseResultButton"},
    {0, Kind::Group, "Size options", 7, 62, 224, 90, "sizeOptionsGroup"},
    {IDC_CONVERT_TO_SIZE, Kind::Check, "Convert to size", 19, 76, 65, 10, "convertToSizeCheck"},
    {0, Kind::Label, "Height", 86, 88, 22, 8, "heightLabel"},
    {IDC_HEIGHT, Kind::Edit, "", 111, 88, 40, 14, "heightEdit"},
    {0, Kind::Label, "Width", 87, 107, 20, 8, "widthLabel"},
    {IDC_WIDTH, Kind::Edit, "", 111, 106, 40, 14, "widthEdit"},
    {IDC_FILL_FREE_AREA, Kind::Check, "Fill free area with color", 20, 129, 89, 10,
     "fillFreeAreaCheck"},
    {IDC_CHOOSE_COLOR, Kind::Swatch, "Choose", 112, 131, 39, 14, "chooseColorButton"},
    {0, Kind::Group, "Convertion options", 7, 153, 224, 61, "convertionOptionsGroup"},
    {IDC_CONVERT_TO_TYPE, Kind::Check, "Convert to type", 19, 170, 67, 10, "convertToTypeCheck"},
    {IDC_TYPE_BMP, Kind::Radio, "bmp", 83, 184, 29, 10, "bmpRadio"},
    {IDC_TYPE_JPEG, Kind::Radio, "jpeg", 83, 196, 30, 10, "jpegRadio"},
    {IDC_TYPE_GIF, Kind::Radio, "gif", 119, 184, 24, 10, "gifRadio"},
    {IDC_TYPE_PNG, Kind::Radio, "png", 119, 197, 28, 10, "pngRadio"},
    {IDC_ERROR_IMAGES, Kind::List, "", 240, 15, 187, 213, "errorImagesList"},
    {0, Kind::Group, "Misc", 7, 216, 224, 43, "miscGroup"},
    {IDC_CONVERT_NAMES, Kind::Check, "Convert names (1.bmp, 2.bmp, ...)", 20, 234, 129, 10,
     "convertNamesCheck"},
    {IDC_MORE_OPTIONS, Kind::Toggle, "&More options", 157, 231, 66, 14, "moreOptionsButton"},
    {0, Kind::Label, "Error images", 242, 7, 41, 8, "errorImagesLabel"},
    {0, Kind::Picture, ":/images/bitmap132.png", 7, 259, 223, 34, "bannerPicture"},
    {0, Kind::Group, "Processing", 239, 255, 187, 38, "processingGroup"},
    {0, Kind::Label, "Total", 250, 266, 17, 8, "totalLabel"},
    {0, Kind::Label, "Transfered", 250, 277, 36, 8, "transferredLabel"},
    {0, Kind::Label, "Transfered successfully", 321, 266, 76, 8, "succeededLabel"},
    {0, Kind::Label, "Transfered with error", 321, 277, 70, 8, "failedLabel"},
    {0, Kind::Group, "", 231, 7, 8, 286, "dividerGroup"},
    {IDC_TOTAL, Kind::Counter, "", 289, 264, 25, 12, "totalEdit"},
    {IDC_TRANSFERRED, Kind::Counter, "", 289, 275, 25, 12, "transferredEdit"},
    {IDC_SUCCEEDED, Kind::Counter, "", 398, 264, 25, 12, "succeededEdit"},
    {IDC_FAILED, Kind::Counter, "", 398, 275, 25, 12, "failedEdit"},
    // Below the counters, in the free strip at the bottom of "Processing".
    {0, Kind::Progress, "", 250, 288, 173, 3, "progressBar"},
    {IDOK, Kind::DefaultButton, "Convert", 241, 236, 55, 16, "convertButton"},
    {IDC_BREAK, Kind::Button, "Break", 306, 236, 55, 16, "breakButton"},
    {IDCANCEL, Kind::Button, "Close", 370, 236, 55, 16, "closeButton"},
};

// Tab follows the layout. The radio buttons are one stop: Tab reaches only the
// checked one, and the arrow keys move the choice.
constexpr int kTabOrder[] = {
    IDC_SOURCE_FOLDER,
    IDC_BROWSE_SOURCE,
    IDC_RESULT_FOLDER,
    IDC_BROWSE_RESULT,
    IDC_CONVERT_TO_SIZE,
    IDC_HEIGHT,
    IDC_WIDTH,
    IDC_FILL_FREE_AREA,
    IDC_CHOOSE_COLOR,
    IDC_CONVERT_TO_TYPE,
    IDC_TYPE_BMP,
    IDC_TYPE_JPEG,
    IDC_TYPE_GIF,
    IDC_TYPE_PNG,
    IDC_CONVERT_NAMES,
    IDC_MORE_OPTIONS,
    // Back to the dialog's right half.
    IDC_ERROR_IMAGES,
    IDOK,
    IDC_BREAK,
    IDCANCEL,
};

}  // namespace

// The span points into the constant table, so it stays valid for the whole run and nobody has to
// free it.
std::span<const ControlSpec> DialogControls() {
    return kControls;
}

// Each id here also stands in the control table. The four counters have ids there but are left out
// here, so Tab passes them by.
std::span<const int> DialogTabOrder() {
    return kTabOrder;
}

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The string has 52 letters, so dividing by 26 gives twice the average width, and adding 1
    // before halving rounds to the nearest pixel. A width of 338 gives 13, then 14 / 2 = 7 for an
    // average of 6.5. With a base of 6, X(434) is 2606 / 4 = 651 pixels.
    m_baseX = (letters / 26 + 1) / 2;
    m_baseY = metrics.height();
}

// The parent owns the new widget, so the caller must not delete it separately. The id matters only
// for Edit, and the text is ignored for folder fields, counters, the list and the progress bar.
QWidget* MakeWidget(int id, Kind kind, const QString& text, QWidget* parent) {
    switch (kind) {
        case Kind::Group:
            return new QGroupBox(text, parent);
        case Kind::Label:
            return new QLabel(text, parent);
        case Kind::Edit: {
            if (id == IDC_SOURCE_FOLDER || id == IDC_RESULT_FOLDER) {
                return new CFolderEdit(parent);
            }
            return new QLineEdit(text, parent);
        }
        case Kind::Counter: {
            auto* counter = new QLineEdit(parent);
            // Read-only blocks typing but not setText, and the user can still select and copy the
            // number.
            counter->setReadOnly(true);
            return counter;
        }
        case Kind::Button:
        case Kind::DefaultButton:
        case Kind::Toggle: {
            auto* button = new QPushButton(parent);
            // A leading colon marks a Qt resource path, so a caption that starts with one would be
            // taken for an icon.
            if (text.startsWith(':')) {
                button->setIcon(QIcon(text));
                button->setIconSize(QSize(16, 16));
            } else {
                button->setText(text);
            }
            // A focused push button takes Enter, as in any dialog; elsewhere
            // Enter goes to the default button, Convert.
            button->setDefault(kind == Kind::DefaultButton);
            button->setCheckable(kind == Kind::Toggle);
            return button;
        }
        case Kind::Swatch:
            return new CColorSwatchButton(text, parent);
        case Kind::Check:
            return new QCheckBox(text, parent);
        case Kind::Radio:
            return new QRadioButton(text, parent);
        case Kind::List:
            return new CErrorImageList(parent);
        case Kind::Picture: {
            auto* picture = new QLabel(parent);
            picture->setPixmap(QPixmap(text));
            // The pixmap is not scaled; when the label comes out larger than the picture, the
            // spare room falls to the right and below.
            picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return picture;
        }
        case Kind::Progress: {
            auto* bar = new QProgressBar(parent);
            // The bar is only 3 units high, 5 pixels for a font 13 pixels high, which leaves no
            // room for a percentage.
            bar->setTextVisible(false);
            bar->hide();
            return bar;
        }
    }
    // Reached only by a value outside the enumeration, since each Kind returns above.
    return nullptr;
}

void TagControl(QWidget* widget, int id, const char* name) {
    widget->setObjectName(name);
    if (id != 0) {
        widget->setProperty("controlId", id);
    }
    // Widgets without focus, such as labels, are left alone, as setting a policy would let a click
    // take focus to them. The test reads the policy the widget's own constructor chose.
    if (widget->focusPolicy() != Qt::NoFocus) {
        widget->setFocusPolicy(Qt::ClickFocus);
    }
}
