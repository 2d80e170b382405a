/*
 * Draws the icons as vector shapes in one given colour, at whatever size is asked for. paint maps
 * the drawing grid onto a centred square and picks the draw function for the symbol; pixmap runs
 * it on a transparent picture and icon collects two such pictures. The two filled-circle symbols
 * take a detour through an image of their own, because their mark is erased from the disc. Draw
 * functions leave pen and brush changed, so paint saves and restores the caller's painter around
 * them.
 */
#include "ui/Symbols.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace Symbols {
namespace {

// Every symbol is drawn on a 24 × 24 grid and scaled into the target square.
constexpr qreal grid = 24.0;

// The width is in grid units and scales with the painter, so strokes keep their proportion at
// every icon size.
QPen strokePen(const QColor& color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Bars stay centred on y = 12 at any scale, while x shrinks towards xOffset: they span x 3 to 21
// at scale 1 and 2.4 to 16.8 at 0.8.
void drawWaveform(QPainter& p, const QColor& c, qreal xOffset = 0, qreal scale = 1.0)
{
    p.setPen(strokePen(c, 2.0));
    const qreal heights[] = {4, 10, 16, 10, 6, 12, 4};
    for (int i = 0; i < 7; ++i) {
        const qreal x = xOffset + (3 + i * 3) * scale;
        const qreal h = heights[i] * scale;
        p.drawLine(QPointF(x, 12 - h / 2), QPointF(x, 12 + h / 2));
    }
}

void drawLock(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 2.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(8, 11);
    shackle.lineTo(8, 8);
    // Starts at the left (180°) and sweeps clockwise over the top to (16, 8); a positive sweep
    // would bend the arc downwards.
    shackle.arcTo(QRectF(8, 4, 8, 8), 180, -180);
    shackle.lineTo(16, 11);
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The body begins at 10.5, just above the shackle's ends at 11, so no gap shows between them.
    p.drawRoundedRect(QRectF(5.5, 10.5, 13, 10), 2, 2);
}

QPainterPath star(QPointF centre, qreal radius)
{
    // A four-pointed sparkle with concave sides.
    QPainterPath path;
    // Control points this close to the centre pull the sides in: a side's midpoint lies 0.39 of
    // the radius from each axis, where a straight side would have 0.5.
    const qreal inner = radius * 0.28;
    path.moveTo(centre.x(), centre.y() - radius);
    path.quadTo(centre.x() + inner, centre.y() - inner, centre.x() + radius, centre.y());
    path.quadTo(centre.x() + inner, centre.y() + inner, centre.x(), centre.y() + radius);
    path.quadTo(centre.x() - inner, centre.y() + inner, centre.x() - radius, centre.y());
    path.quadTo(centre.x() - inner, centre.y() - inner, centre.x(), centre.y() - radius);
    return path;
}

void drawSparkles(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(star(QPointF(10, 13), 8));
    p.drawPath(star(QPointF(18.5, 5.5), 3.8));
    p.drawPath(star(QPointF(19, 18.5), 2.8));
}

void drawCheckmark(QPainter& p, const QColor& c, qreal width = 2.6)
{
    p.setPen(strokePen(c, width));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(5, 12.5);
    path.lineTo(10, 17.5);
    path.lineTo(19, 6.5);
    p.drawPath(path);
}

void drawExclamation(QPainter& p, const QColor& c, qreal top = 4, qreal bottom = 14.5, qreal dotY = 19.5,
                     qreal width = 2.8)
{
    p.setPen(strokePen(c, width));
    p.drawLine(QPointF(12, top), QPointF(12, bottom));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The dot's diameter is 1.24 times the stroke, so it looks slightly heavier than the bar.
    p.drawEllipse(QPointF(12, dotY), width * 0.62, width * 0.62);
}

void drawXmark(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 2.6));
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

void drawClockArrow(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.9));
    p.setBrush(Qt::NoBrush);
    const QRectF circle(3.5, 3.5, 17, 17);
    // Open circle with an arrow head where it starts: "back in time".
    p.drawArc(circle, 160 * 16, -300 * 16);
    // Must match the start angle of the arc above, which drawArc takes in sixteenths of a degree.
    // The sine is subtracted because y grows downwards, which puts the tip near (4.0, 9.1).
    const qreal a = 160.0 * std::numbers::pi / 180.0;
    const QPointF tip(12 + 8.5 * std::cos(a), 12 - 8.5 * std::sin(a));
    p.drawLine(tip, tip + QPointF(-0.2, -4.2));
    p.drawLine(tip, tip + QPointF(4.0, -0.9));
    p.drawLine(QPointF(12, 7.5), QPointF(12, 12.5));
    p.drawLine(QPointF(12, 12.5), QPointF(15.5, 14.5));
}

void drawTextBadgePlus(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 2.0));
    p.drawLine(QPointF(3, 6), QPointF(15, 6));
    p.drawLine(QPointF(3, 11), QPointF(12, 11));
    p.drawLine(QPointF(3, 16), QPointF(9, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(17.5, 16.5), 5.5, 5.5);
    // The plus is painted white over the disc whatever the symbol's colour.
    p.setPen(strokePen(Qt::white, 1.8));
    p.drawLine(QPointF(17.5, 13.7), QPointF(17.5, 19.3));
    p.drawLine(QPointF(14.7, 16.5), QPointF(20.3, 16.5));
}

void drawGear(QPainter& p, const QColor& c)
{
    QPainterPath gear;
    const int teeth = 8;
    const QPointF centre(12, 12);
    // Even steps make teeth at radius 10, odd steps the gaps at 7.8. Steps are 22.5° apart and
    // each flat spans about 20.5°, so the remaining 2° or so becomes the sloped flank between two
    // radii.
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal angle = (i * 180.0 / teeth - 180.0 / teeth / 2) * std::numbers::pi / 180.0;
        const qreal r = (i % 2 == 0) ? 10.0 : 7.8;
        const qreal half = (180.0 / teeth / 2.2) * std::numbers::pi / 180.0;
        const QPointF a(centre.x() + r * std::cos(angle - half), centre.y() + r * std::sin(angle - half));
        const QPointF b(centre.x() + r * std::cos(angle + half), centre.y() + r * std::sin(angle + half));
        if (i == 0) {
            gear.moveTo(a);
        } else {
            gear.lineTo(a);
        }
        gear.lineTo(b);
    }
    gear.closeSubpath();
    gear.addEllipse(centre, 3.4, 3.4);
    // Odd-even filling turns the inner circle into a hole instead of painting it over.
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(gear);
}

void drawEllipsisCircle(QPainter& p, const QColor& c)
{
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (qreal x : {7.5, 12.0, 16.5}) {
        p.drawEllipse(QPointF(x, 12), 1.5, 1.5);
    }
}

// A filled disc with the inner mark knocked out, so it reads on any background.
void drawFilledCircleWith(QPainter& p, const QColor& c, void (*mark)(QPainter&, const QColor&))
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 12), 10.5, 10.5);
    p.save();
    // DestinationOut clears what lies under the mark by the mark's opacity, so black serves only
    // as an opaque colour. It would also clear anything already behind the disc, hence the
    // separate image in paint.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    mark(p, Qt::black);
    p.restore();
}

// Matches the function pointer drawFilledCircleWith takes. Shrinks the checkmark about the grid's
// centre; the 3.6 stroke ends up about 2.2 wide.
void checkInCircle(QPainter& p, const QColor& c)
{
    p.save();
    p.translate(12, 12);
    p.scale(0.62, 0.62);
    p.translate(-12, -12);
    drawCheckmark(p, c, 3.6);
    p.restore();
}

// A shorter bar and a higher dot than the plain symbol, keeping the mark within the disc, whose
// edge is at 22.5.
void exclamationInCircle(QPainter& p, const QColor& c)
{
    drawExclamation(p, c, 6.5, 13.5, 17.5, 2.4);
}

void drawWaveformBadgeMic(QPainter& p, const QColor& c)
{
    p.save();
    // Moves the smaller waveform up and left to make room for the badge.
    p.translate(-1.5, -2);
    drawWaveform(p, c, 0, 0.8);
    p.restore();
    // Microphone badge at the lower right.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(15.2, 11, 4.6, 7.2), 2.3, 2.3);
    p.setPen(strokePen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    // The lower half of the ellipse, from left through the bottom at y = 20.6, where the stem
    // begins.
    p.drawArc(QRectF(13.4, 13, 8.2, 7.6), 180 * 16, 180 * 16);
    p.drawLine(QPointF(17.5, 20.6), QPointF(17.5, 22.5));
}

} // namespace

void paint(QPainter& painter, Symbol symbol, const QRectF& rect, const QColor& color)
{
    // The symbol stays square: in a 40 × 20 rect it is 20 wide and starts 10 from the left.
    const qreal side = std::min(rect.width(), rect.height());
    if (symbol == Symbol::CheckmarkCircleFill || symbol == Symbol::ExclamationmarkCircleFill) {
        // The knocked-out mark needs a surface of its own with an alpha channel.
        const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
        // Rounded up to whole device pixels, so side 15 at ratio 1.5 gives 23; at least 1 keeps
        // the image valid for an empty rect.
        const int pixels = std::max(1, static_cast<int>(std::ceil(side * ratio)));
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined content, so it must be cleared before drawing.
        image.fill(Qt::transparent);
        {
            // The inner painter's scope ends before the image is drawn, so it no longer holds the
            // image by then.
            QPainter inner(&image);
            inner.setRenderHint(QPainter::Antialiasing);
            inner.scale(pixels / grid, pixels / grid);
            drawFilledCircleWith(inner, color,
                                 symbol == Symbol::CheckmarkCircleFill ? checkInCircle : exclamationInCircle);
        }
        painter.save();
        // Smooths the small resize left by rounding the pixel count up.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side), image);
        painter.restore();
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Move first, then scale: the offset is in the caller's units, and everything after it in grid
    // units.
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    switch (symbol) {
    case Symbol::Waveform:
        drawWaveform(painter, color);
        break;
    case Symbol::LockFill:
        drawLock(painter, color);
        break;
    case Symbol::Sparkles:
        drawSparkles(painter, color);
        break;
    case Symbol::Checkmark:
        drawCheckmark(painter, color);
        break;
    case Symbol::Exclamationmark:
        drawExclamation(painter, color);
        break;
    case Symbol::Xmark:
        drawXmark(painter, color);
        break;
    case Symbol::ClockArrowCirclepath:
        drawClockArrow(painter, color);
        break;
    case Symbol::TextBadgePlus:
        drawTextBadgePlus(painter, color);
        break;
    case Symbol::Gearshape:
        drawGear(painter, color);
        break;
    case Symbol::EllipsisCircle:
        drawEllipsisCircle(painter, color);
        break;
    case Symbol::CheckmarkCircleFill:
    case Symbol::ExclamationmarkCircleFill:
        break; // drawn above
    case Symbol::WaveformBadgeMic:
        drawWaveformBadgeMic(painter, color);
        break;
    }
    painter.restore();
}

QPixmap pixmap(Symbol symbol, const QColor& color, int size, qreal devicePixelRatio)
{
    QPixmap picture(QSize(size, size) * devicePixelRatio);
    // With the ratio set before the painter opens, drawing uses logical units: size 16 at ratio 2
    // fills 32 pixels while the rect below stays 16 wide.
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paint(painter, symbol, QRectF(0, 0, size, size), color);
    return picture;
}

QIcon icon(Symbol symbol, const QColor& color, int size)
{
    QIcon result;
    // Pictures for ratios 1 and 2 let Qt pick a sharp one on normal and high-density screens.
    result.addPixmap(pixmap(symbol, color, size, 1.0));
    result.addPixmap(pixmap(symbol, color, size, 2.0));
    return result;
}

} // namespace Symbols
