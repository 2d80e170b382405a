#pragma once

#include "app/HotkeyChoice.h"
#include "app/HotkeySource.h"
#include "hotkey/GlobalKeySource.h"
#include "hotkey/KeyPressMerger.h"
#include "hotkey/RawKeyboardSource.h"

#include <QObject>
#include <functional>
#include <memory>

class DiagnosticLog;

// Watches the keyboard desktop-wide for the chosen hotkey and for Escape and reports pressed,
// released and cancel. Three sources feed it: the desktop key source (grabs that swallow the
// hotkey, or listen-only raw events when a grab is refused), a filter on this application's own
// windows, and, for the two single-modifier choices, the raw keyboard devices. One tap seen by
// several sources is reported as one press and one release, however their events interleave. Callbacks are always
// queued on this object's thread (the GUI thread), never called from inside a source.
class HotkeyMonitor final : public QObject, public HotkeySource {
    Q_OBJECT
public:
    // With the real sources: X11 on a private connection and the evdev keyboards.
    HotkeyMonitor(HotkeyChoice choice, DiagnosticLog& log, QObject* parent = nullptr);
    HotkeyMonitor(HotkeyChoice choice, DiagnosticLog& log, std::unique_ptr<GlobalKeySource> global,
                  std::unique_ptr<RawKeyboardSource> raw, QObject* parent = nullptr);
    ~HotkeyMonitor() override;

    void setCallbacks(Callbacks callbacks) override { m_callbacks = std::move(callbacks); }

    HotkeyChoice choice() const { return m_choice; }
    void setChoice(HotkeyChoice choice) override { m_choice = choice; }
    bool pressed() const { return m_pressed; }
    void clearPressed() override
    {
        m_pressed = false;
        m_singleModifier.reset();
    }
    bool cancelEnabled() const { return m_cancelEnabled; }
    void setCancelEnabled(bool enabled) override;
    // True while the hotkey's own key events are taken away from the focused window.
    bool suppressesHotkeyEvents() const { return m_suppressesHotkeyEvents; }
    // What the last start() got working: the desktop key source (grab or raw events), and the
    // keyboard devices under /dev/input for the single-modifier choices.
    bool desktopKeysActive() const { return m_desktopKeysActive; }
    bool keyboardDevicesActive() const { return m_keyboardDevicesActive; }

    // Stops, then installs every source for the current choice. True when hotkeys can be observed.
    bool start() override;
    // Releases every grab, selection, filter and device.
    void stop() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The primary path: keys taken by a grab, or every key while listening only.
    void handlePrimary(const KeyEvent& event, KeyPressMerger::Source source);
    // The secondary monitors (raw events beside working grabs, our own windows): Escape and the
    // single-modifier key only. True when the event is used up.
    bool handleFallback(const KeyEvent& event, KeyPressMerger::Source source);
    void handleRaw(const KeyEvent& event);
    void handleRawKeyboard(bool isDown);
    void updateSingleModifier(KeyPressMerger::Source source, bool isDown);
    enum class Callback { Pressed, Released, Cancel };
    void queue(Callback which);
    int watchedKeyCode() const { return HotkeyChoices::keyCode(m_choice); }
    bool isSingleModifierChoice() const { return HotkeyChoices::isSingleModifier(m_choice); }
    ModifierMasks masks() const;
    quint32 requiredChordFlags(const ModifierMasks& masks) const;

    DiagnosticLog& m_log;
    std::unique_ptr<GlobalKeySource> m_global;
    std::unique_ptr<RawKeyboardSource> m_raw;
    Callbacks m_callbacks;

    HotkeyChoice m_choice;
    bool m_pressed = false;
    // The single-modifier key as its several sources report it; m_pressed follows it.
    KeyPressMerger m_singleModifier;
    bool m_escapePressed = false;
    bool m_cancelEnabled = false;
    bool m_suppressesHotkeyEvents = false;
    bool m_desktopKeysActive = false;
    bool m_keyboardDevicesActive = false;

    bool m_globalOpen = false;
    bool m_escapeGrabbed = false;
    bool m_filterInstalled = false;
};
