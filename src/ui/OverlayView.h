#pragma once

#include "ui/OverlayPresentation.h"

#include <QTimer>
#include <QWidget>

class OverlayModel;

// The 380 × 70 status card. Draws whatever the model's phase says and repaints on every change.
class OverlayView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 380;
    static constexpr int cardHeight = 70;

    explicit OverlayView(OverlayModel& model, QWidget* parent = nullptr);

    // What the card currently shows (derived from the model).
    OverlayPresentation presentation() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void onPhaseChanged();
    void updateSpinner();
    void paintLevelBars(QPainter& painter, const QRectF& area, const QColor& accent) const;
    void paintSpinner(QPainter& painter, const QRectF& area) const;

    OverlayModel& m_model;
    QTimer m_spinnerTimer;
    int m_spinnerStep = 0;
};
