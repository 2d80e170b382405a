#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Text styles and colours shared by the main window's views.
namespace UiStyle {

enum class TextStyle { Title2, Headline, Body, Callout, Subheadline, Caption };

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
// The dimmed foreground colour used for labels and help texts.
QColor secondaryColor();
QColor primaryColor();

// Sets a label's foreground colour through its palette.
void setTextColor(QWidget& widget, const QColor& color);

// A label in the caption font at semibold weight, secondary colour ("API Key", "模型 ID", …).
QLabel* fieldLabel(const QString& text, QWidget* parent = nullptr);
// A wrapping caption-sized explanation in the secondary colour.
QLabel* helpText(const QString& text, QWidget* parent = nullptr);
QLabel* styledLabel(const QString& text, TextStyle style, QFont::Weight weight = QFont::Normal,
                    QWidget* parent = nullptr);

// A button drawn in the filled accent style of a primary action.
void makeProminent(QWidget& button);

} // namespace UiStyle
