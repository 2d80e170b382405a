#pragma once

#include "app/OverlayPhase.h"
#include "ui/Symbols.h"

#include <QColor>
#include <QString>

// Everything the overlay card shows for one phase; a pure function of the phase.
struct OverlayPresentation {
    enum class Indicator { None, LevelBars, Spinner };

    Symbols::Symbol symbol;
    QColor accent;
    QString title;
    QString detail;
    Indicator indicator;

    static OverlayPresentation forPhase(const OverlayPhase& phase);
};

// The accent colours shared by the overlay and the other views.
namespace AccentColors {
QColor red();
QColor blue();
QColor green();
QColor orange();
} // namespace AccentColors
