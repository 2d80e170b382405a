#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

// Small line icons drawn with QPainter, so the program carries no icon artwork of its own.
namespace Symbols {

enum class Symbol {
    Waveform,
    LockFill,
    Sparkles,
    Checkmark,
    Exclamationmark,
    Xmark,
    ClockArrowCirclepath,
    TextBadgePlus,
    Gearshape,
    EllipsisCircle,
    CheckmarkCircleFill,
    ExclamationmarkCircleFill,
    WaveformBadgeMic,
};

// Draws the symbol centred in a square fitted into rect.
void paint(QPainter& painter, Symbol symbol, const QRectF& rect, const QColor& color);

// A square picture of the symbol, size in device-independent pixels.
QPixmap pixmap(Symbol symbol, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(Symbol symbol, const QColor& color, int size = 16);

} // namespace Symbols
