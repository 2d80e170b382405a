/*
 * Merges the signals of several hotkey sources into one stream of callbacks. Each source's sink
 * calls received() with that source's position in m_members; received() checks the signal against
 * the member's down flag, m_owner and m_cancelEnabled, then queues deliver(). start(), stop() and
 * clearPressed() share forgetPresses(), but only the first two also raise m_stops, which voids
 * deliveries still queued.
 */
#include "app/CompositeHotkeySource.h"

#include <QMetaObject>

CompositeHotkeySource::CompositeHotkeySource(QObject* parent)
    : QObject(parent)
{
}

CompositeHotkeySource::~CompositeHotkeySource()
{
    // The sources live on; nothing they report may reach a destroyed composite.
    for (Member& member : m_members) {
        member.source->setSink({});
    }
}

void CompositeHotkeySource::addKeyboard(KeyboardHotkeySource& source)
{
    addMember(HotkeySourceKind::Keyboard, source, &source);
}

void CompositeHotkeySource::add(HotkeySourceKind kind, HotkeySource& source)
{
    addMember(kind, source, nullptr);
}

void CompositeHotkeySource::addMember(HotkeySourceKind kind, HotkeySource& source, KeyboardHotkeySource* keyboard)
{
    // The sink keeps a position rather than a pointer, because push_back may move the members.
    // Positions stay valid since members are only ever appended.
    const std::size_t index = m_members.size();
    m_members.push_back({kind, &source, keyboard});
    source.setSink([this, index](HotkeySource::Signal signal) { received(index, signal); });
}

HotkeyStartReport CompositeHotkeySource::start(HotkeyChoice choice)
{
    // The count and the press state change before the loop, so a signal reported from inside a
    // source's start() is kept, not voided or forgotten.
    ++m_stops;
    forgetPresses();
    m_cancelEnabled = false;
    HotkeyStartReport report;
    for (Member& member : m_members) {
        report.entries.append(entry(member, member.source->start(choice)));
    }
    return report;
}

HotkeyStartReport CompositeHotkeySource::report() const
{
    HotkeyStartReport report;
    for (const Member& member : m_members) {
        report.entries.append(entry(member, member.source->status()));
    }
    return report;
}

HotkeyStartReport::Entry CompositeHotkeySource::entry(const Member& member, HotkeySource::Status status) const
{
    HotkeyStartReport::Entry entry{member.kind, status, {}, member.source->binding()};
    if (member.keyboard != nullptr) {
        entry.reach = member.keyboard->reach();
    }
    return entry;
}

void CompositeHotkeySource::stop()
{
    ++m_stops;
    forgetPresses();
    m_cancelEnabled = false;
    for (Member& member : m_members) {
        member.source->stop();
    }
}

void CompositeHotkeySource::clearPressed()
{
    forgetPresses();
}

void CompositeHotkeySource::forgetPresses()
{
    m_owner.reset();
    for (Member& member : m_members) {
        member.down = false;
    }
}

void CompositeHotkeySource::setCancelEnabled(bool enabled)
{
    m_cancelEnabled = enabled;
    for (Member& member : m_members) {
        if (member.keyboard != nullptr) {
            member.keyboard->setEscapeWatched(enabled);
        }
    }
}

void CompositeHotkeySource::received(std::size_t index, HotkeySource::Signal signal)
{
    Member& member = m_members.at(index);
    switch (signal) {
    case HotkeySource::Signal::Pressed:
        if (member.down) {
            return; // a repeat, or the same press said twice
        }
        // Set even when another source owns the hotkey, so that this source's repeats and its
        // release are still recognised.
        member.down = true;
        if (m_owner) {
            return; // another source holds the hotkey
        }
        m_owner = index;
        break;
    case HotkeySource::Signal::Released:
        if (!member.down) {
            return; // a release without a press
        }
        member.down = false;
        // An empty m_owner differs from every index too. If source 0 presses, source 1 presses, 0
        // releases and then 1 releases, the callbacks hear one press and one release, both from
        // source 0.
        if (m_owner != index) {
            return; // its press was dropped, so is its release
        }
        m_owner.reset();
        break;
    case HotkeySource::Signal::Cancel:
        if (!m_cancelEnabled) {
            return;
        }
        break;
    }
    // The lambda copies the count at decision time: queued at 3, it does nothing if stop() has
    // made it 4 before the event loop runs it. With this as context object, Qt discards the call
    // if the composite is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, signal, stops = m_stops] {
            if (stops == m_stops) {
                deliver(signal);
            }
        },
        Qt::QueuedConnection);
}

void CompositeHotkeySource::deliver(HotkeySource::Signal signal)
{
    const std::function<void()>& callback = signal == HotkeySource::Signal::Pressed    ? m_callbacks.pressed
                                            : signal == HotkeySource::Signal::Released ? m_callbacks.released
                                                                                       : m_callbacks.cancel;
    if (callback) {
        callback();
    }
}
