#pragma once

#include "app/Overlay.h"
#include "ui/OverlayModel.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class OverlayView;
class QScreen;

// Shows and hides the floating status card. The card window is made on first use and kept;
// it never takes focus, never activates the application and lets every click through.
class OverlayController : public QObject, public Overlay {
    Q_OBJECT
public:
    // Distance between the top of the screen's available area and the top of the card.
    static constexpr int topMargin = 44;

    explicit OverlayController(QObject* parent = nullptr);
    ~OverlayController() override;

    void show(const OverlayPhase& phase, std::optional<double> autoHideAfter = std::nullopt) override;
    void hide() override;

    OverlayModel& model() { return m_model; }
    // The card window, or null before the first show or hide.
    QWidget* panel() const;
    bool isShown() const;

private:
    OverlayView& ensurePanel();
    void positionPanel(OverlayView& panel) const;

    OverlayModel m_model;
    std::unique_ptr<OverlayView> m_panel;
    // The one pending auto-hide; owned by this controller, so it dies with it.
    QTimer m_autoHide;
};
