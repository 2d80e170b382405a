#pragma once

#include "hotkey/GlobalKeySource.h"

#include <QObject>
#include <array>
#include <bitset>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class X11Display;
typedef struct _XDisplay Display;

// The X11 key source on a private connection: passive grabs on the root window (every lock-key
// variant, refused grabs detected through trapped errors, detectable auto-repeat on) and XInput2
// raw key events of the master keyboards. The connection's socket is watched by a
// QSocketNotifier on the thread that owns this object, so nothing polls.
class X11KeySource final : public QObject, public GlobalKeySource {
    Q_OBJECT
public:
    explicit X11KeySource(QObject* parent = nullptr);
    ~X11KeySource() override;

    bool open() override;
    void close() override;
    bool grabHotkey(HotkeyChoice choice) override;
    bool setEscapeGrabbed(bool grabbed) override;
    bool listenRaw() override;
    ModifierMasks modifierMasks() const override { return m_masks; }

private:
    struct Grab {
        int keycode;
        unsigned modifiers;
    };

    bool grabAll(const std::vector<Grab>& grabs);
    void ungrabAll(std::vector<Grab>& grabs);
    void readModifierMap();
    void drain();
    void scheduleDrain();
    // The raw XInput2 key event as ours, its modifiers rebuilt; nothing for a key code out of range.
    std::optional<KeyEvent> rawKeyEvent(void* cookieData, bool isDown);
    // After another client's keyboard grab: a release for every key we saw down that is up now.
    void resynchronise(std::vector<std::pair<KeyEvent, bool>>& keys);

    std::unique_ptr<X11Display> m_connection;
    Display* m_display = nullptr; // m_connection's, while open
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_xiOpcode = -1;
    bool m_rawSelected = false;
    std::vector<Grab> m_hotkeyGrabs;
    std::vector<Grab> m_escapeGrabs;
    ModifierMasks m_masks;
    std::array<quint32, 256> m_keycodeModifier{};
    std::bitset<256> m_grabbedDown;
    std::bitset<256> m_rawDown;
};
