#pragma once

#include "app/OverlayPhase.h"

#include <optional>

// The floating status card. Either call cancels a pending auto-hide.
class Overlay {
public:
    virtual ~Overlay() = default;
    // Without autoHideAfter the card stays until the next phase replaces it or it is hidden.
    virtual void show(const OverlayPhase& phase, std::optional<double> autoHideAfter = std::nullopt) = 0;
    virtual void hide() = 0;
};
