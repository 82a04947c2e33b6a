/*
 * Gives the whole application a dark look on the Fusion style, with an orange focus ring drawn
 * around buttons, check boxes, framed areas, combo boxes and framed edit lines. The constructor
 * makes the menu icon, publishes itself through DataModule1, and applies the style, palette and
 * style sheet to the application, in that order. Windows reach the icon through ImageList1.
 */
#include "shell/DataModule.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

// Set by the constructor, and cleared by the destructor only while it still points to that
// instance.
TDataModule1* DataModule1 = nullptr;

namespace {

QIcon makeMenuIcon() {
    // 64 by 64 pixels at ratio 2 give a 32 by 32 logical icon. The bars are drawn in logical
    // units: x from 5 to 27, at y 7, 14.5 and 22, each 3.5 high, so the last ends at 25.5.
    QPixmap pixmap(64, 64);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4f, 0xa3, 0xe0));
    // Three bars: the usual sign for "choose from a list".
    for (int row = 0; row < 3; ++row)
        p.drawRoundedRect(QRectF(5, 7 + row * 7.5, 22, 3.5), 1.5, 1.5);
    return QIcon(pixmap);
}

// The base style with an outline that makes the focused control plain to see on the dark
// background: the base style's own focus marks are a shade of the selection colour, too faint to
// follow from the keyboard.
class TFocusRingStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style it wraps.
    TFocusRingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // The ring is drawn after the base control, so it lies on top of it.
        QProxyStyle::drawControl(element, option, painter, widget);
        // Buttons, check boxes and framed areas (the preview, lists) are outlined whole.
        if (element == CE_PushButton || element == CE_CheckBox || element == CE_ShapedFrame)
            drawRing(option, painter);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        // Combo boxes are complex controls, so they never pass through drawControl and need their
        // own hook.
        if (control == CC_ComboBox)
            drawRing(option, painter);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // A frameless edit line is part of a combo box, which draws the ring itself.
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // Only a framed edit line has a positive lineWidth; the frameless one inside a combo box
        // is skipped.
        if (element == PE_PanelLineEdit && frame && frame->lineWidth > 0)
            drawRing(option, painter);
    }

private:
    static void drawRing(const QStyleOption* option, QPainter* painter) {
        // Only a focused, enabled control gets the ring.
        if (!(option->state & State_HasFocus) || !(option->state & State_Enabled))
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(TDataModule1::FocusColor(), kRingWidth));
        painter->setBrush(Qt::NoBrush);
        // The rect is inset by 1 pixel, so half of the 2-pixel pen, which is centred on the
        // outline, stays inside the control.
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 3, 3);
        painter->restore();
    }

    static constexpr qreal kRingWidth = 2;
};

} // namespace

TDataModule1::TDataModule1() : menu(makeMenuIcon()) {
    // The global is set before the style is applied, so anything that reads DataModule1 during
    // styling finds this instance.
    DataModule1 = this;
    StyleBook1();
}

TDataModule1::~TDataModule1() {
    if (DataModule1 == this)
        DataModule1 = nullptr;
}

QPalette TDataModule1::DarkPalette() {
    QPalette p;
    const QColor window(0x2b, 0x2d, 0x31), base(0x1f, 0x21, 0x24), text(0xe6, 0xe6, 0xe6),
        button(0x36, 0x39, 0x3e), highlight(0x2f, 0x7d, 0xc2), disabled(0x80, 0x80, 0x80);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
    p.setColor(QPalette::Link, QColor(0x6c, 0xb6, 0xff));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, button.lighter(130));
    p.setColor(QPalette::Midlight, button.lighter(115));
    p.setColor(QPalette::Mid, button.darker(120));
    p.setColor(QPalette::Dark, base.darker(130));
    p.setColor(QPalette::Shadow, Qt::black);
    // Disabled text in every text role becomes grey.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    // Disabled fields and buttons take the window colour, so they blend into the background.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, window);
    return p;
}

QColor TDataModule1::FocusColor() {
    return {0xff, 0xb7, 0x4d};
}

void TDataModule1::StyleBook1() const {
    ApplyStyle();
}

void TDataModule1::ApplyStyle() {
    QApplication::setStyle(new TFocusRingStyle); // the application owns its style
    QApplication::setPalette(DarkPalette());
    // The style sheet sits on top of the style and palette, and draws only group boxes, progress
    // bars and tool tips.
    qApp->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid #4a4e55; border-radius: 4px; margin-top: 10px; padding-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: #9fc9f0; }"
        "QProgressBar { border: 1px solid #4a4e55; border-radius: 3px; text-align: center; background: "
        "#1f2124; }"
        "QProgressBar::chunk { background-color: #2f7dc2; border-radius: 2px; }"
        "QToolTip { color: #e6e6e6; background-color: #1f2124; border: 1px solid #4a4e55; padding: 2px; }"));
}

QIcon TDataModule1::ImageList1(const QString& name) const {
    // Only the name "Menu" gives an icon; any other name gives a null QIcon.
    return name == QLatin1String("Menu") ? menu : QIcon();
}
