// The "Choose" button: a raised push-button frame filled with the current fill
// colour (g_fillColor). Its caption is never drawn, and pressed or focused it
// looks the same.
#pragma once

#include <QPushButton>

class CColorSwatchButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The Qt colour of a COLORREF (0x00BBGGRR).
QColor ColorFromColorRef(uint32_t color);
