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
// several sources is reported as one press and one release, however their events interleave.
// Reports go out as the events are read; the composite that holds this source queues them.
class HotkeyMonitor final : public QObject, public KeyboardHotkeySource {
    Q_OBJECT
public:
    // With the real sources: X11 on a private connection and the evdev keyboards.
    explicit HotkeyMonitor(DiagnosticLog& log, QObject* parent = nullptr);
    HotkeyMonitor(DiagnosticLog& log, std::unique_ptr<GlobalKeySource> global, std::unique_ptr<RawKeyboardSource> raw,
                  QObject* parent = nullptr);
    ~HotkeyMonitor() override;

    void setSink(Sink sink) override { m_sink = std::move(sink); }

    // The choice of the last start().
    HotkeyChoice choice() const { return m_choice; }
    // Stops, then installs every source for the choice. Listening when hotkeys can be observed.
    Status start(HotkeyChoice choice) override;
    // Releases every grab, selection, filter and device.
    void stop() override;
    Status status() const override { return m_status; }

    bool escapeWatched() const { return m_escapeWatched; }
    // While watched, Escape is reported as cancel, and taken from the focused window where the
    // hotkey's own grab works.
    void setEscapeWatched(bool watched) override;
    // True while the hotkey's own key events are taken away from the focused window.
    bool suppressesHotkeyEvents() const { return m_suppressesHotkeyEvents; }
    // What the last start() got working: the desktop key source (grab or raw events), and the
    // keyboard devices under /dev/input for the single-modifier choices.
    Reach reach() const override { return m_reach; }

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
    void report(Signal signal) const;
    int watchedKeyCode() const { return HotkeyChoices::keyCode(m_choice); }
    bool isSingleModifierChoice() const { return HotkeyChoices::isSingleModifier(m_choice); }
    ModifierMasks masks() const;
    quint32 requiredChordFlags(const ModifierMasks& masks) const;

    DiagnosticLog& m_log;
    std::unique_ptr<GlobalKeySource> m_global;
    std::unique_ptr<RawKeyboardSource> m_raw;
    Sink m_sink;

    HotkeyChoice m_choice = HotkeyChoice::RightSuper;
    Status m_status = Status::Stopped;
    // The single-modifier key as its several sources report it.
    KeyPressMerger m_singleModifier;
    bool m_escapePressed = false;
    bool m_escapeWatched = false;
    bool m_suppressesHotkeyEvents = false;
    Reach m_reach;

    bool m_globalOpen = false;
    bool m_escapeGrabbed = false;
    bool m_filterInstalled = false;
};
