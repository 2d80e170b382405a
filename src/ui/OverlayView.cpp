/*
 * Paints the status card by hand from the model's current phase. A phase change updates the
 * spinner timer and asks for a repaint; paintEvent then works out the presentation afresh and lays
 * out badge, texts and trailing indicator from left to right. The timer only advances a step
 * counter and repaints, and it runs only while the card is visible and its phase calls for a
 * spinner.
 */
#include "ui/OverlayView.h"

#include "ui/OverlayModel.h"
#include "ui/TextFitting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

// OverlayController cuts its window mask with the same radius of 18; the two have to change
// together.
constexpr qreal cornerRadius = 18;
constexpr qreal sidePadding = 16;
constexpr qreal spacing = 14;
constexpr qreal badgeSize = 40;
constexpr qreal minimumSpacer = 8;
constexpr qreal barWidth = 3;
constexpr qreal barGap = 3;
// paintEvent reserves room for exactly five bars and a height of 30, the tallest one here, so a
// change to this table needs a change there too.
constexpr qreal barHeights[] = {10, 20, 30, 18, 12};
constexpr qreal spinnerSize = 16;
constexpr int spinnerSegments = 12;

// An opaque dark card stands in for the translucent material.
const QColor cardColor(30, 30, 34, 242);
const QColor titleColor(255, 255, 255);
const QColor detailColor(255, 255, 255, 150);

QFont sizedFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setWeight(weight);
    return font;
}

} // namespace

OverlayView::OverlayView(OverlayModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_spinnerTimer(this)
{
    setFixedSize(cardWidth, cardHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    // Twelve steps of 80 ms make one full turn in 960 ms.
    m_spinnerTimer.setInterval(80);
    connect(&m_spinnerTimer, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % spinnerSegments;
        update();
    });
    connect(&m_model, &OverlayModel::phaseChanged, this, &OverlayView::onPhaseChanged);
}

OverlayPresentation OverlayView::presentation() const
{
    return OverlayPresentation::forPhase(m_model.phase());
}

void OverlayView::onPhaseChanged()
{
    updateSpinner();
    update();
}

void OverlayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A phase set while the card was hidden left the timer off, so the need for it is checked
    // again once the card is visible.
    updateSpinner();
}

void OverlayView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_spinnerTimer.stop();
}

void OverlayView::updateSpinner()
{
    // The spinner only turns while it can be seen.
    if (isVisible() && presentation().indicator == OverlayPresentation::Indicator::Spinner) {
        // Starting a running timer would begin its interval again, and a quick run of phase
        // changes could then hold the spinner still.
        if (!m_spinnerTimer.isActive()) {
            m_spinnerTimer.start();
        }
    } else {
        m_spinnerTimer.stop();
    }
}

void OverlayView::paintEvent(QPaintEvent*)
{
    const OverlayPresentation shown = presentation();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode replaces the pixels with transparent ones; blending transparency over them would
    // change nothing and keep the previous frame. Normal blending is restored for the drawing that
    // follows.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // The half-pixel inset centres the 1-pixel outline on the edge pixels, so it stays sharp and
    // is not cut off by the widget's border.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(outline, cardColor);
    painter.setPen(QPen(QColor(255, 255, 255, 31), 1.0));
    painter.drawPath(outline);

    // Badge.
    qreal x = sidePadding;
    const qreal midY = height() / 2.0;
    const QRectF badge(x, midY - badgeSize / 2, badgeSize, badgeSize);
    QColor badgeFill = shown.accent;
    badgeFill.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeFill);
    painter.drawEllipse(badge);
    Symbols::paint(painter, shown.symbol, QRectF(badge.center() - QPointF(10, 10), QSizeF(20, 20)), shown.accent);
    // The texts start at 16 + 40 + 14 = 70.
    x += badgeSize + spacing;

    // Trailing indicator, measured first so the text knows how much room it has.
    qreal indicatorWidth = 0;
    if (shown.indicator == OverlayPresentation::Indicator::LevelBars) {
        // Five bars and the four gaps between them: 15 + 12 = 27.
        indicatorWidth = 5 * barWidth + 4 * barGap;
    } else if (shown.indicator == OverlayPresentation::Indicator::Spinner) {
        indicatorWidth = spinnerSize;
    }
    const qreal right = width() - sidePadding;
    // In a card 400 wide, right is 384; with level bars the text ends at 384 - 27 - 8 = 349, which
    // leaves 279 for it. Without an indicator it runs to 384.
    const qreal textRight = indicatorWidth > 0 ? right - indicatorWidth - minimumSpacer : right;
    const qreal textWidth = std::max<qreal>(0, textRight - x);

    const QFont titleFont = sizedFont(14, QFont::DemiBold);
    const QFont detailFont = sizedFont(11, QFont::Normal);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF detailMetrics(detailFont);
    const qreal lineGap = 3;
    // An error or a notice gets a second line, so the reason is read whole more often; every cut
    // falls between words and ends in "…".
    const OverlayPhase::Kind kind = m_model.phase().kind();
    const int maxDetailLines = kind == OverlayPhase::Kind::Error || kind == OverlayPhase::Kind::Notice ? 2 : 1;
    const QStringList detailLines = TextFitting::fitLines(shown.detail, detailMetrics, textWidth, maxDetailLines);
    // At least one line is counted, so a phase without detail text keeps its title at the same
    // height as one with a single line.
    const qreal detailHeight = detailMetrics.height() * std::max<qsizetype>(1, detailLines.size());
    const qreal blockHeight = titleMetrics.height() + lineGap + detailHeight;
    // Title and detail are centred as one block, so a second detail line moves the title up by
    // half a line.
    const qreal top = midY - blockHeight / 2;

    painter.setFont(titleFont);
    painter.setPen(titleColor);
    painter.drawText(QRectF(x, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(shown.title, Qt::ElideRight, textWidth));
    painter.setFont(detailFont);
    painter.setPen(detailColor);
    qreal lineTop = top + titleMetrics.height() + lineGap;
    for (const QString& line : detailLines) {
        painter.drawText(QRectF(x, lineTop, textWidth, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        lineTop += detailMetrics.height();
    }

    const QRectF indicatorArea(right - indicatorWidth, midY - 15, indicatorWidth, 30);
    if (shown.indicator == OverlayPresentation::Indicator::LevelBars) {
        paintLevelBars(painter, indicatorArea, shown.accent);
    } else if (shown.indicator == OverlayPresentation::Indicator::Spinner) {
        paintSpinner(painter, indicatorArea);
    }
}

void OverlayView::paintLevelBars(QPainter& painter, const QRectF& area, const QColor& accent) const
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    qreal x = area.left();
    // The heights come from the constant table, so the bars look the same on every repaint. Each
    // is centred vertically in the area.
    for (qreal barHeight : barHeights) {
        painter.drawRoundedRect(QRectF(x, area.center().y() - barHeight / 2, barWidth, barHeight), 2, 2);
        x += barWidth + barGap;
    }
}

void OverlayView::paintSpinner(QPainter& painter, const QRectF& area) const
{
    const QPointF centre = area.center();
    painter.save();
    painter.translate(centre);
    for (int i = 0; i < spinnerSegments; ++i) {
        // The brightest spoke walks round; the others fade behind it.
        const int age = (m_spinnerStep - i + spinnerSegments) % spinnerSegments;
        // age is how many steps ago this spoke was the brightest; adding spinnerSegments keeps the
        // remainder from going negative. At step 2, spoke 11 gives (2 - 11 + 12) % 12 = 3 and an
        // alpha of 1 - 0.8 * 3 / 12 = 0.8. The oldest spoke, age 11, still has about 0.27.
        QColor spoke = titleColor;
        spoke.setAlphaF(static_cast<float>(1.0 - 0.8 * age / spinnerSegments));
        painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Each spoke is turned from the same starting position; without the save and restore the
        // angles would add up.
        painter.save();
        painter.rotate(i * 360.0 / spinnerSegments);
        // Before rotation the spoke runs straight up from 4 to 7 pixels off the centre. The spare
        // pixel leaves room for the round cap, 0.8 long with this pen, inside the 16-pixel square.
        painter.drawLine(QPointF(0, -spinnerSize / 2 + 1), QPointF(0, -spinnerSize / 4));
        painter.restore();
    }
    painter.restore();
}
