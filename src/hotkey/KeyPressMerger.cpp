#include "hotkey/KeyPressMerger.h"

KeyPressMerger::Change KeyPressMerger::report(Source source, bool isDown)
{
    SourceState& state = m_sources.at(static_cast<std::size_t>(source));
    if (state.down == isDown) {
        // A repeat, or the same change seen twice through one source.
        return Change::None;
    }
    state.down = isDown;
    if (isDown) {
        ++state.presses;
        if (state.presses <= m_presses) {
            return Change::None; // a press already counted through a faster source
        }
        // Ahead of every other source, so the previous press is over: a source that saw it went
        // up while it was counted, which released it.
        m_presses = state.presses;
        m_pressed = true;
        return Change::Pressed;
    }
    if (m_pressed && state.presses == m_presses) {
        m_pressed = false;
        return Change::Released;
    }
    return Change::None;
}
