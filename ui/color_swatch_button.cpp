#include "ui/color_swatch_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include "convert/request.h"

QColor ColorFromColorRef(uint32_t color) {
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

void CColorSwatchButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton frame;
    frame.initFrom(this);
    frame.state = QStyle::State_Enabled | QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButtonBevel, frame);
    // The colour covers the frame's top and left edges; its last column and
    // row stay visible as the button's shadow.
    painter.fillRect(rect().adjusted(0, 0, -1, -1),
                     ColorFromColorRef(m_color != nullptr ? *m_color : g_fillColor));
}
