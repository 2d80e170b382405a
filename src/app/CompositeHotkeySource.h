#pragma once

#include "app/HotkeySource.h"

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

// Every hotkey source of the session seen as one hotkey. The sources say what they saw as they see
// it; this decides once, for all of them, what the coordinator hears:
// - a press from a source already down (a repeat) and a release from a source that is not down are
//   dropped;
// - a press belongs to the source that made it: until that source releases, presses from the others
//   are dropped and so are their releases, so a held key and a `voxmere --release` cannot end each
//   other's recording or press twice;
// - cancel from any source passes only while cancelling is enabled; keyboards are asked to watch
//   for Escape only then;
// - what passes reaches the callbacks queued on this object's thread (the GUI thread), never from
//   inside a source's own event handling, in the order it was decided.
// The decisions are made as the reports arrive, which is on this object's thread: every source
// reads its events there.
class CompositeHotkeySource final : public QObject {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void()> pressed;
        std::function<void()> released;
        std::function<void()> cancel;
    };

    explicit CompositeHotkeySource(QObject* parent = nullptr);
    ~CompositeHotkeySource() override;
    CompositeHotkeySource(const CompositeHotkeySource&) = delete;
    CompositeHotkeySource& operator=(const CompositeHotkeySource&) = delete;

    // The sources outlive the composite; they are added before the first start().
    void addKeyboard(KeyboardHotkeySource& source);
    void add(HotkeySourceKind kind, HotkeySource& source);

    // The callbacks in place when a queued call runs are the ones used.
    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }

    // Starts every source for the choice, each one whatever the others answered, and reports each
    // answer. Forgets a press in progress and disables cancelling.
    HotkeyStartReport start(HotkeyChoice choice);
    // The sources' answers as of now (a portal answers later than start()).
    HotkeyStartReport report() const;
    // Stops every source; what was decided and not yet delivered is dropped.
    void stop();
    // Forgets a press in progress, so a changed choice starts from a clean state.
    void clearPressed();

    // While enabled, cancel from any source reaches the coordinator.
    void setCancelEnabled(bool enabled);
    bool cancelEnabled() const { return m_cancelEnabled; }
    // Some source holds the hotkey down.
    bool held() const { return m_owner.has_value(); }

private:
    struct Member {
        HotkeySourceKind kind;
        HotkeySource* source;
        KeyboardHotkeySource* keyboard; // the same source, when it reads the keyboard itself
        bool down = false;
    };

    void addMember(HotkeySourceKind kind, HotkeySource& source, KeyboardHotkeySource* keyboard);
    void received(std::size_t index, HotkeySource::Signal signal);
    void deliver(HotkeySource::Signal signal);
    void forgetPresses();
    HotkeyStartReport::Entry entry(const Member& member, HotkeySource::Status status) const;

    std::vector<Member> m_members;
    Callbacks m_callbacks;
    std::optional<std::size_t> m_owner;
    bool m_cancelEnabled = false;
    // Counts stops: a delivery queued before the last one is dropped.
    quint64 m_stops = 0;
};
