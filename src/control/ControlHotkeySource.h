#pragma once

#include "app/HotkeySource.h"

// The hotkey as another program works it: `voxmere --press` / `--release` hold it, `--toggle`
// taps it, `--cancel` is Escape. The coordinator hears the same pressed / released / cancel it
// hears from the keyboard, so the chosen hotkey's own rules (tap to latch, hold to talk) apply
// unchanged. Each command is reported as it comes; the composite drops what makes no sense in the
// current state (a release without a press, a second press, cancel outside a recording), as it
// would for the keyboard.
class ControlHotkeySource final : public HotkeySource {
public:
    void setSink(Sink sink) override { m_sink = std::move(sink); }
    // The commands do not depend on the key; the coordinator reads the choice from the settings.
    // Always listening once started: nothing on the desktop has to grant it.
    Status start(HotkeyChoice choice) override;
    void stop() override
    {
        m_started = false;
        m_held = false;
    }
    Status status() const override { return m_started ? Status::Listening : Status::Stopped; }

    void press();
    void release();
    // A tap: press and release. While held by --press only the release counts.
    void toggle();
    void cancel();
    // A `--press` not yet followed by its release: the command in flight, whatever the composite
    // made of it.
    bool held() const { return m_held; }

private:
    void report(Signal signal) const;

    Sink m_sink;
    bool m_started = false;
    bool m_held = false;
};
