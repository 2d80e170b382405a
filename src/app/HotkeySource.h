#pragma once

#include "app/HotkeyChoice.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// One way dictation's key events reach us: the desktop keyboard, commands from another program
// (`voxmere --toggle`, the session bus), a desktop portal. A source only says what it saw, when it
// sees it; the CompositeHotkeySource that holds every source queues that onto the GUI thread, drops
// a second press and a release without a press, gives a press to the source that made it and lets
// cancel through only while cancelling is enabled. The coordinator and the lifecycle see only the
// composite, never a concrete source.
// The key a desktop bound for a source whose key the desktop picks (a GlobalShortcuts portal).
struct HotkeyBinding {
    QString trigger;       // as the desktop names it ("Meta+Shift+Space"), cleaned; "" while it said none
    bool keyTaken = false; // registered without a key (another shortcut holds it): nothing will fire
    bool operator==(const HotkeyBinding&) const = default;
};

class HotkeySource {
public:
    enum class Signal { Pressed, Released, Cancel };
    // Called on the GUI thread, possibly from inside the source's own event handling.
    using Sink = std::function<void(Signal)>;

    // What a source can hear, from its last start() on.
    enum class Status {
        Stopped,
        Pending,     // set up; the desktop's answer is still to come
        Listening,   // the hotkey is heard
        Unavailable, // refused, failed, or nothing on this desktop to listen to
    };

    virtual ~HotkeySource() = default;

    virtual void setSink(Sink sink) = 0;
    // Stops, then observes the given hotkey. Sources that do not depend on the key ignore it.
    virtual Status start(HotkeyChoice choice) = 0;
    // Releases every grab, device and channel the source holds.
    virtual void stop() = 0;
    // As of now: a desktop may answer some time after start().
    virtual Status status() const = 0;
    // What the desktop bound, for sources whose key the desktop picks; nothing for the others.
    virtual HotkeyBinding binding() const { return {}; }
};

// A source that reads the keyboard itself. Escape is just another key to it: the composite asks it
// to watch for Escape (and to take Escape away from the focused window where it can) only while a
// cancel means something.
class KeyboardHotkeySource : public HotkeySource {
public:
    // What of the desktop's keyboard the last start() reached.
    struct Reach {
        bool desktopKeys = false;     // grabs or raw events of the desktop's key source
        bool keyboardDevices = false; // the keyboard devices themselves
        bool operator==(const Reach&) const = default;
    };

    virtual void setEscapeWatched(bool watched) = 0;
    virtual Reach reach() const = 0;
};

// Which way in a source is, for the settings page and the log.
enum class HotkeySourceKind { Keyboard, ControlCommands, GlobalShortcutsPortal };

// Every source's answer to the last start, one entry per source in the order they were added.
struct HotkeyStartReport {
    struct Entry {
        HotkeySourceKind kind = HotkeySourceKind::Keyboard;
        HotkeySource::Status status = HotkeySource::Status::Stopped;
        KeyboardHotkeySource::Reach reach; // keyboards only
        HotkeyBinding binding;             // sources whose key the desktop picks
        bool operator==(const Entry&) const = default;
    };
    QList<Entry> entries;

    // The first source of that kind.
    std::optional<Entry> find(HotkeySourceKind kind) const
    {
        for (const Entry& entry : entries) {
            if (entry.kind == kind) {
                return entry;
            }
        }
        return std::nullopt;
    }
    bool isListening(HotkeySourceKind kind) const
    {
        const std::optional<Entry> entry = find(kind);
        return entry && entry->status == HotkeySource::Status::Listening;
    }
};
