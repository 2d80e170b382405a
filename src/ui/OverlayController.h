#pragma once

#include "app/Overlay.h"
#include "ui/OverlayModel.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>

class OverlayView;
class QScreen;

// Shows and hides the floating status card. The card window is made when first shown and released
// a while after it hid, so a program waiting for the next dictation holds none of its drawing; the
// next show makes a fresh one. It never takes focus, never activates the application and lets
// every click through.
class OverlayController : public QObject, public Overlay {
    Q_OBJECT
public:
    // Distance between the top of the screen's available area and the top of the card.
    static constexpr int topMargin = 44;

    // Long enough that the dictations of a busy minute share one window.
    static constexpr std::chrono::milliseconds defaultReleaseDelay{20000};

    explicit OverlayController(QObject* parent = nullptr);
    ~OverlayController() override;

    void show(const OverlayPhase& phase, std::optional<double> autoHideAfter = std::nullopt) override;
    void hide() override;

    OverlayModel& model() { return m_model; }
    // The card window, or null while there is none (before the first show, after a release).
    QWidget* panel() const;
    bool isShown() const;
    // How long a hidden card window is kept before it is released.
    void setReleaseDelay(std::chrono::milliseconds delay) { m_release.setInterval(delay); }

Q_SIGNALS:
    // The hidden card window was destroyed; what it drew with may now go back to the system.
    void released();

private:
    OverlayView& ensurePanel();
    void positionPanel(OverlayView& panel) const;
    void releasePanel();

    OverlayModel m_model;
    std::unique_ptr<OverlayView> m_panel;
    // The one pending auto-hide; owned by this controller, so it dies with it.
    QTimer m_autoHide;
    QTimer m_release;
};
