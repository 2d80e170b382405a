#pragma once

#include <QtGlobal>
#include <array>

// Turns the reports of one physical key by several sources into one press and one release per
// tap. The sources see the same key through different channels (an X grab, XInput2 raw events,
// our own windows, the evdev devices) whose events reach us in any interleaving, late or all at
// once after a stall. Their timestamps have different epochs and cannot be compared, so each
// source is followed on its own: its n-th press is the key's n-th press. A press counts once,
// from whichever source reports it first; the release comes from a source that has seen that
// same press. A source that is behind only catches up and never starts a press of its own.
class KeyPressMerger {
public:
    enum class Source { Grab, RawEvents, OwnWindows, Devices };
    enum class Change { None, Pressed, Released };

    Change report(Source source, bool isDown);
    bool pressed() const { return m_pressed; }
    // Forgets every press, counted or in progress.
    void reset() { *this = KeyPressMerger(); }

private:
    struct SourceState {
        bool down = false;
        quint64 presses = 0;
    };

    std::array<SourceState, 4> m_sources{};
    quint64 m_presses = 0;
    bool m_pressed = false;
};
