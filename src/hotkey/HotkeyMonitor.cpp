#include "hotkey/HotkeyMonitor.h"

#include "app/DiagnosticLog.h"
#include "hotkey/EvdevKeyboardSource.h"
#include "hotkey/X11KeySource.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

HotkeyMonitor::HotkeyMonitor(DiagnosticLog& log, QObject* parent)
    : HotkeyMonitor(log, std::make_unique<X11KeySource>(), std::make_unique<EvdevKeyboardSource>(), parent)
{
}

HotkeyMonitor::HotkeyMonitor(DiagnosticLog& log, std::unique_ptr<GlobalKeySource> global,
                             std::unique_ptr<RawKeyboardSource> raw, QObject* parent)
    : QObject(parent)
    , m_log(log)
    , m_global(std::move(global))
    , m_raw(std::move(raw))
{
    m_global->setHandlers([this](const KeyEvent& event) { handlePrimary(event, KeyPressMerger::Source::Grab); },
                          [this](const KeyEvent& event) { handleRaw(event); });
}

HotkeyMonitor::~HotkeyMonitor()
{
    stop();
}

HotkeySource::Status HotkeyMonitor::start(HotkeyChoice choice)
{
    stop();
    m_choice = choice;

    m_globalOpen = m_global->open();
    const bool grabbed = m_globalOpen && m_global->grabHotkey(m_choice);
    m_suppressesHotkeyEvents = grabbed;
    // Raw events serve twice: as the listen-only primary path when the grab was refused, and as
    // the desktop-wide secondary monitor beside working grabs.
    const bool rawEvents = m_globalOpen && m_global->listenRaw();
    const bool primary = grabbed || rawEvents;
    m_reach.desktopKeys = primary;

    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
        m_filterInstalled = true;
    }

    bool rawKeyboardOpen = false;
    if (isSingleModifierChoice()) {
        const QPointer<HotkeyMonitor> self(this);
        const int result = m_raw->open(watchedKeyCode(), [self](bool isDown) {
            if (self) {
                self->handleRawKeyboard(isDown);
            }
        });
        rawKeyboardOpen = result == 0;
        m_reach.keyboardDevices = rawKeyboardOpen;
        m_log.write(QStringLiteral("raw HID monitor open result=%1").arg(result));
    }

    if (primary) {
        const bool inputMonitoring = rawEvents || rawKeyboardOpen;
        const QString raw = HotkeyChoices::rawValue(m_choice);
        m_log.system(QStringLiteral("Voxmere hotkey: listening choice=%1 keyCode=%2 inputMonitoring=%3")
                         .arg(raw)
                         .arg(watchedKeyCode())
                         .arg(inputMonitoring ? 1 : 0));
        m_log.write(QStringLiteral("listening choice=%1 keyCode=%2 inputMonitoring=%3 suppressesHotkeyEvents=%4")
                        .arg(raw)
                        .arg(watchedKeyCode())
                        .arg(boolText(inputMonitoring), boolText(m_suppressesHotkeyEvents)));
        m_status = Status::Listening;
        return m_status;
    }
    // Fixed log texts: they keep the macOS names of the grab and the fallback monitors for log readers.
    m_log.system(QStringLiteral("Voxmere hotkey: CGEventTap unavailable, using NSEvent fallback"));
    m_log.write(QStringLiteral("CGEventTap unavailable; fallback installed"));
    m_status = rawEvents || m_filterInstalled ? Status::Listening : Status::Unavailable;
    return m_status;
}

void HotkeyMonitor::stop()
{
    if (m_globalOpen) {
        m_global->close();
        m_globalOpen = false;
    }
    if (m_filterInstalled) {
        QCoreApplication::instance()->removeEventFilter(this);
        m_filterInstalled = false;
    }
    m_raw->close();
    m_status = Status::Stopped;
    m_reach = {};
    m_escapeGrabbed = false;
    m_singleModifier.reset();
    m_escapePressed = false;
    m_escapeWatched = false;
    m_suppressesHotkeyEvents = false;
}

void HotkeyMonitor::setEscapeWatched(bool watched)
{
    m_escapeWatched = watched;
    // Escape is taken from the focused window only while it means cancel.
    if (m_globalOpen && m_suppressesHotkeyEvents) {
        m_escapeGrabbed = m_global->setEscapeGrabbed(watched);
    }
}

ModifierMasks HotkeyMonitor::masks() const
{
    // Asked each time: the keymap may have changed since start().
    return m_globalOpen ? m_global->modifierMasks() : ModifierMasks{};
}

quint32 HotkeyMonitor::requiredChordFlags(const ModifierMasks& masks) const
{
    switch (m_choice) {
    case HotkeyChoice::AltSpace:
        return masks.alt;
    case HotkeyChoice::ControlSpace:
        return masks.control;
    case HotkeyChoice::SuperShiftSpace:
        return masks.super | masks.shift;
    case HotkeyChoice::RightSuper:
    case HotkeyChoice::RightAlt:
        break;
    }
    return 0;
}

void HotkeyMonitor::handlePrimary(const KeyEvent& event, KeyPressMerger::Source source)
{
    if (event.keyCode == HotkeyChoices::escapeKeyCode) {
        if (!event.isDown) {
            m_escapePressed = false;
        } else if (m_escapeWatched && !event.isRepeat && !m_escapePressed) {
            m_escapePressed = true;
            m_log.write(QStringLiteral("tap Escape pressed; cancelling recording"));
            report(Signal::Cancel);
        }
        return;
    }
    if (event.keyCode != watchedKeyCode()) {
        return;
    }
    if (isSingleModifierChoice()) {
        // X reports the state before the change, so the direction of the event decides.
        // Fixed log texts: "tap" and "flagsChanged" keep their macOS names for log readers.
        m_log.system(QStringLiteral("Voxmere hotkey tap: flagsChanged keyCode=%1 flags=%2 isDown=%3")
                         .arg(event.keyCode)
                         .arg(event.flags)
                         .arg(event.isDown ? 1 : 0));
        m_log.write(QStringLiteral("tap flagsChanged keyCode=%1 flags=%2 isDown=%3")
                        .arg(event.keyCode)
                        .arg(event.flags)
                        .arg(boolText(event.isDown)));
        updateSingleModifier(source, event.isDown);
        return;
    }
    const ModifierMasks current = masks();
    const bool matches = (event.flags & current.chordTestMask()) == requiredChordFlags(current);
    if (matches && event.isDown) {
        if (!event.isRepeat) {
            report(Signal::Pressed);
        }
    } else if (!event.isDown) {
        // Also when the modifiers were let go before Space.
        report(Signal::Released);
    }
}

bool HotkeyMonitor::handleFallback(const KeyEvent& event, KeyPressMerger::Source source)
{
    if (event.keyCode == HotkeyChoices::escapeKeyCode) {
        if (!m_escapeWatched && !m_escapePressed) {
            return false;
        }
        if (event.isDown && !event.isRepeat && !m_escapePressed) {
            m_escapePressed = true;
            m_log.write(QStringLiteral("fallback Escape pressed; cancelling recording"));
            report(Signal::Cancel);
        } else if (!event.isDown) {
            m_escapePressed = false;
        }
        return true;
    }
    if (isSingleModifierChoice() && event.keyCode == watchedKeyCode()) {
        // Fixed log texts: "flagsChanged" keeps its macOS name for log readers.
        m_log.system(QStringLiteral("Voxmere hotkey fallback: flagsChanged keyCode=%1 flags=%2")
                         .arg(event.keyCode)
                         .arg(event.flags));
        m_log.write(QStringLiteral("fallback flagsChanged keyCode=%1 flags=%2").arg(event.keyCode).arg(event.flags));
        updateSingleModifier(source, event.isDown);
    }
    return false;
}

void HotkeyMonitor::handleRaw(const KeyEvent& event)
{
    if (!m_suppressesHotkeyEvents) {
        // Listen-only: raw events are both the primary path and the desktop-wide monitor.
        handlePrimary(event, KeyPressMerger::Source::RawEvents);
        handleFallback(event, KeyPressMerger::Source::RawEvents);
        return;
    }
    // Keys our grabs take arrive through the grab; their raw copies would be seen twice.
    if (event.keyCode == watchedKeyCode() || (m_escapeGrabbed && event.keyCode == HotkeyChoices::escapeKeyCode)) {
        return;
    }
    handleFallback(event, KeyPressMerger::Source::RawEvents);
}

void HotkeyMonitor::handleRawKeyboard(bool isDown)
{
    // Fixed log text: "raw HID" keeps the macOS name of the keyboard-device monitor for log readers.
    m_log.write(QStringLiteral("raw HID %1 isDown=%2").arg(HotkeyChoices::rawValue(m_choice), boolText(isDown)));
    updateSingleModifier(KeyPressMerger::Source::Devices, isDown);
}

void HotkeyMonitor::updateSingleModifier(KeyPressMerger::Source source, bool isDown)
{
    // Decided as the event is handled, in the order each source delivers. Deciding later, from a
    // flag, would turn a tap whose sources arrive one after another (grab down, grab up, devices
    // down, devices up) into two.
    switch (m_singleModifier.report(source, isDown)) {
    case KeyPressMerger::Change::Pressed:
        report(Signal::Pressed);
        break;
    case KeyPressMerger::Change::Released:
        report(Signal::Released);
        break;
    case KeyPressMerger::Change::None:
        break;
    }
}

void HotkeyMonitor::report(Signal signal) const
{
    if (m_sink) {
        m_sink(signal);
    }
}

bool HotkeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // Key events reach the window first and then its focus widget; look at them once.
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWindowType()) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->nativeScanCode() < 8) {
        return false;
    }
    KeyEvent keyEvent;
    keyEvent.keyCode = static_cast<int>(key->nativeScanCode()) - 8;
    keyEvent.isDown = event->type() == QEvent::KeyPress;
    keyEvent.isRepeat = key->isAutoRepeat();
    keyEvent.flags = key->nativeModifiers();
    return handleFallback(keyEvent, KeyPressMerger::Source::OwnWindows);
}
