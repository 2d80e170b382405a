#include "ui/OverlayController.h"

#include "ui/DesktopCompositing.h"
#include "ui/OverlayView.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <cmath>

OverlayController::OverlayController(QObject* parent)
    : QObject(parent)
    , m_autoHide(this)
    , m_release(this)
{
    m_autoHide.setObjectName(QStringLiteral("overlayAutoHide"));
    m_autoHide.setSingleShot(true);
    m_autoHide.setTimerType(Qt::PreciseTimer);
    connect(&m_autoHide, &QTimer::timeout, this, &OverlayController::hide);
    m_release.setObjectName(QStringLiteral("overlayRelease"));
    m_release.setSingleShot(true);
    m_release.setInterval(defaultReleaseDelay);
    connect(&m_release, &QTimer::timeout, this, &OverlayController::releasePanel);
}

OverlayController::~OverlayController() = default;

QWidget* OverlayController::panel() const
{
    return m_panel.get();
}

bool OverlayController::isShown() const
{
    return m_panel && m_panel->isVisible();
}

void OverlayController::show(const OverlayPhase& phase, std::optional<double> autoHideAfter)
{
    m_autoHide.stop();
    m_release.stop();
    m_model.setPhase(phase);
    OverlayView& panel = ensurePanel();
    positionPanel(panel);
    panel.show();
    panel.raise();
    if (!autoHideAfter) {
        return;
    }
    const double milliseconds = std::max(0.0, *autoHideAfter * 1000.0);
    m_autoHide.start(static_cast<int>(std::lround(std::min(milliseconds, 2147483647.0))));
}

void OverlayController::hide()
{
    m_autoHide.stop();
    // Nothing shown, nothing to hide: a window is never made just to be hidden.
    if (!m_panel) {
        return;
    }
    m_panel->hide();
    m_release.start();
}

void OverlayController::releasePanel()
{
    // Shown again by someone other than show() (never expected): it stays until hidden again.
    if (!m_panel || m_panel->isVisible()) {
        return;
    }
    m_panel.reset();
    Q_EMIT released();
}

OverlayView& OverlayController::ensurePanel()
{
    if (m_panel) {
        return *m_panel;
    }
    m_panel = std::make_unique<OverlayView>(m_model);
    // Override-redirect keeps the window manager out of it entirely: no frame, no focus, present on
    // every workspace, stacked above ordinary windows. The input-shape and focus hints cover window
    // managers and compositors that look at them anyway.
    m_panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                            Qt::WindowTransparentForInput);
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    m_panel->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    m_panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_panel->setFocusPolicy(Qt::NoFocus);
    m_panel->setWindowTitle(QStringLiteral("声笺输入法"));
    if (!DesktopCompositing::translucentWindowsBlend()) {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0, 0, OverlayView::cardWidth, OverlayView::cardHeight), 18, 18);
        m_panel->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    }
    return *m_panel;
}

void OverlayController::positionPanel(OverlayView& panel) const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.isEmpty()) {
            return;
        }
        screen = screens.first();
    }
    const QRect area = screen->availableGeometry();
    const int x = area.x() + static_cast<int>(std::lround(area.width() / 2.0 - panel.width() / 2.0));
    panel.move(x, area.y() + topMargin);
}
