#pragma once

#include "app/HotkeySource.h"

#include <QObject>

// The hotkey as another program works it: `voxmere --press` / `--release` hold it, `--toggle`
// taps it, `--cancel` is Escape. The coordinator hears the same pressed / released / cancel it
// hears from the keyboard, so the chosen hotkey's own rules (tap to latch, hold to talk) apply
// unchanged. Commands that make no sense in the current state (a release without a press, a
// second press, cancel outside a recording) are dropped, as the keyboard would drop them.
class ControlHotkeySource final : public QObject, public HotkeySource {
    Q_OBJECT
public:
    explicit ControlHotkeySource(QObject* parent = nullptr);

    void setCallbacks(Callbacks callbacks) override { m_callbacks = std::move(callbacks); }
    // The commands do not depend on the key; the coordinator reads the choice from the settings.
    void setChoice(HotkeyChoice) override {}
    void clearPressed() override { m_pressed = false; }
    // Always available once started: nothing on the desktop has to grant it.
    bool start() override;
    void stop() override;
    void setCancelEnabled(bool enabled) override { m_cancelEnabled = enabled; }

    void press();
    void release();
    // A tap: press and release. While held by --press it only releases.
    void toggle();
    void cancel();

    bool pressed() const { return m_pressed; }

private:
    enum class Callback { Pressed, Released, Cancel };
    void queue(Callback which);

    Callbacks m_callbacks;
    bool m_started = false;
    bool m_pressed = false;
    bool m_cancelEnabled = false;
};
