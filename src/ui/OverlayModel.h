#pragma once

#include "app/OverlayPhase.h"

#include <QObject>

// The phase the overlay card draws. Every assignment notifies the view, even an equal phase.
class OverlayModel : public QObject {
    Q_OBJECT
public:
    explicit OverlayModel(QObject* parent = nullptr);

    const OverlayPhase& phase() const { return m_phase; }
    void setPhase(const OverlayPhase& phase);

Q_SIGNALS:
    void phaseChanged();

private:
    OverlayPhase m_phase = OverlayPhase::recording();
};
