// The "Choose" button: a raised push-button frame filled with the current fill
// colour (g_fillColor), or with another colour it is shown. Its caption is
// never drawn, and pressed or focused it looks the same.
#pragma once

#include <QPushButton>
#include <cstdint>

class CColorSwatchButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    // The colour painted from now on; it must outlive the button.
    void ShowColor(const uint32_t* color) { m_color = color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const uint32_t* m_color = nullptr;  // null: g_fillColor
};

// The Qt colour of a COLORREF (0x00BBGGRR).
QColor ColorFromColorRef(uint32_t color);
