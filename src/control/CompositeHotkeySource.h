#pragma once

#include "app/HotkeySource.h"

#include <vector>

// Several hotkey sources seen as one: the keyboard monitor and the control commands. A press
// belongs to the source that made it; until that source releases, presses from the others are
// dropped and so are their releases, so a held key and a `voxmere --release` cannot end each
// other's recording or press twice. Cancel comes from any of them.
class CompositeHotkeySource final : public HotkeySource {
public:
    // The first source is the desktop keyboard: its start() result is the answer, because that
    // is what the settings page has to report on. The sources outlive the composite.
    explicit CompositeHotkeySource(std::vector<HotkeySource*> sources);
    ~CompositeHotkeySource() override;

    void setCallbacks(Callbacks callbacks) override { m_callbacks = std::move(callbacks); }
    void setChoice(HotkeyChoice choice) override;
    void clearPressed() override;
    bool start() override;
    void stop() override;
    void setCancelEnabled(bool enabled) override;

private:
    void pressedBy(std::size_t index);
    void releasedBy(std::size_t index);

    static constexpr std::size_t noOwner = static_cast<std::size_t>(-1);

    std::vector<HotkeySource*> m_sources;
    Callbacks m_callbacks;
    std::size_t m_owner = noOwner;
};
