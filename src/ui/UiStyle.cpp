#include "ui/UiStyle.h"

#include "ui/OverlayPresentation.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace UiStyle {

QFont font(TextStyle style, QFont::Weight weight)
{
    QFont result = QApplication::font();
    int pixels = 13;
    switch (style) {
    case TextStyle::Title2:
        pixels = 19;
        break;
    case TextStyle::Headline:
        pixels = 14;
        break;
    case TextStyle::Body:
        pixels = 13;
        break;
    case TextStyle::Callout:
        pixels = 12;
        break;
    case TextStyle::Subheadline:
        pixels = 12;
        break;
    case TextStyle::Caption:
        pixels = 11;
        break;
    }
    result.setPixelSize(pixels);
    result.setWeight(weight);
    return result;
}

QColor secondaryColor()
{
    QColor color = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(0.55f);
    // Blend against the window colour so the label stays opaque (and comparable in tests).
    const QColor window = QApplication::palette().color(QPalette::Active, QPalette::Window);
    const float a = color.alphaF();
    return QColor::fromRgbF(color.redF() * a + window.redF() * (1 - a), color.greenF() * a + window.greenF() * (1 - a),
                            color.blueF() * a + window.blueF() * (1 - a));
}

QColor primaryColor()
{
    return QApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

void setTextColor(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

QLabel* styledLabel(const QString& text, TextStyle style, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Labels may show text that came from outside (a service's error, a transcript): never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font(style, weight));
    return label;
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    QLabel* label = styledLabel(text, TextStyle::Caption, QFont::DemiBold, parent);
    setTextColor(*label, secondaryColor());
    return label;
}

QLabel* helpText(const QString& text, QWidget* parent)
{
    QLabel* label = styledLabel(text, TextStyle::Caption, QFont::Normal, parent);
    label->setWordWrap(true);
    setTextColor(*label, secondaryColor());
    return label;
}

void makeProminent(QWidget& button)
{
    QPalette palette = button.palette();
    palette.setColor(QPalette::Button, AccentColors::blue());
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::Button, AccentColors::blue().lighter(150));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 200));
    button.setPalette(palette);
    button.setAutoFillBackground(true);
}

} // namespace UiStyle
