/*
 * Stores the phase before signalling, so a listener that reads phase() gets the new one.
 */
#include "ui/OverlayModel.h"

OverlayModel::OverlayModel(QObject* parent)
    : QObject(parent)
{
}

void OverlayModel::setPhase(const OverlayPhase& phase)
{
    m_phase = phase;
    Q_EMIT phaseChanged();
}
