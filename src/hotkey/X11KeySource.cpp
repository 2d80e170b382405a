#include "hotkey/X11KeySource.h"

#include "x11/X11Display.h"
#include "x11/X11ErrorTrap.h"
#include "x11/X11Extensions.h"
#include "x11/X11Lock.h"

#include <QSocketNotifier>
#include <QTimer>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <utility>

namespace {

// X keycodes are evdev codes shifted by 8.
constexpr int x11KeycodeOffset = 8;

quint32 maskOfKeysym(Display* display, const std::array<quint32, 256>& keycodeModifier, KeySym keysym, quint32 fallback)
{
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code != 0 && keycodeModifier[code] != 0) {
        return keycodeModifier[code];
    }
    return fallback;
}

} // namespace

X11KeySource::X11KeySource(QObject* parent)
    : QObject(parent)
{
}

X11KeySource::~X11KeySource()
{
    close();
}

bool X11KeySource::open()
{
    close();
    auto connection = std::make_unique<X11Display>();
    if (!connection->isOpen()) {
        return false;
    }
    const X11Lock lock;
    m_connection = std::move(connection);
    m_display = m_connection->get();
    // A server without some extension answers with errors, which must not end the process.
    X11ErrorTrap trap(m_display);
    // A held key then arrives as repeated presses rather than release/press pairs.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_display, True, &supported);
    readModifierMap();
    m_xiOpcode = X11Extensions::xInput2Opcode(m_display).value_or(-1);
    // The end of another client's keyboard grab shows as a FocusIn of mode NotifyUngrab; keys let
    // go during the grab may not have reached us (see resynchronise()).
    XSelectInput(m_display, DefaultRootWindow(m_display), FocusChangeMask);
    trap.sync();

    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11KeySource::drain);
    scheduleDrain();
    return true;
}

void X11KeySource::close()
{
    if (m_display == nullptr) {
        return;
    }
    m_notifier.reset();
    {
        X11ErrorTrap trap(m_display);
        ungrabAll(m_hotkeyGrabs);
        ungrabAll(m_escapeGrabs);
        trap.sync();
    }
    // Closing the connection also ends the raw-event selection.
    m_display = nullptr;
    m_connection.reset();
    m_rawSelected = false;
    m_xiOpcode = -1;
    m_grabbedDown.reset();
    m_rawDown.reset();
}

void X11KeySource::readModifierMap()
{
    m_keycodeModifier.fill(0);
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (map != nullptr) {
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
                if (code != 0) {
                    m_keycodeModifier[code] |= 1U << modifier;
                }
            }
        }
        XFreeModifiermap(map);
    }
    const ModifierMasks defaults;
    m_masks.alt = maskOfKeysym(m_display, m_keycodeModifier, XK_Alt_L, defaults.alt);
    m_masks.super = maskOfKeysym(m_display, m_keycodeModifier, XK_Super_L, defaults.super);
    m_masks.numLock = maskOfKeysym(m_display, m_keycodeModifier, XK_Num_Lock, defaults.numLock);
}

bool X11KeySource::grabAll(const std::vector<Grab>& grabs)
{
    const Window root = DefaultRootWindow(m_display);
    X11ErrorTrap trap(m_display);
    for (const Grab& grab : grabs) {
        XGrabKey(m_display, grab.keycode, grab.modifiers, root, False, GrabModeAsync, GrabModeAsync);
    }
    if (trap.sync() == Success) {
        return true;
    }
    // Another client holds at least one variant (BadAccess): give back the ones we got.
    std::vector<Grab> partial = grabs;
    ungrabAll(partial);
    return false;
}

void X11KeySource::ungrabAll(std::vector<Grab>& grabs)
{
    const Window root = DefaultRootWindow(m_display);
    X11ErrorTrap trap(m_display);
    for (const Grab& grab : grabs) {
        XUngrabKey(m_display, grab.keycode, grab.modifiers, root);
    }
    trap.sync();
    grabs.clear();
}

bool X11KeySource::grabHotkey(HotkeyChoice choice)
{
    if (m_display == nullptr) {
        return false;
    }
    ungrabAll(m_hotkeyGrabs);
    const int keycode = HotkeyChoices::keyCode(choice) + x11KeycodeOffset;
    std::vector<Grab> grabs;
    if (HotkeyChoices::isSingleModifier(choice)) {
        grabs.push_back({keycode, AnyModifier});
    } else {
        quint32 required = 0;
        switch (choice) {
        case HotkeyChoice::AltSpace:
            required = m_masks.alt;
            break;
        case HotkeyChoice::ControlSpace:
            required = m_masks.control;
            break;
        case HotkeyChoice::SuperShiftSpace:
            required = m_masks.super | m_masks.shift;
            break;
        case HotkeyChoice::RightSuper:
        case HotkeyChoice::RightAlt:
            break;
        }
        for (quint32 locks : {0U, m_masks.capsLock, m_masks.numLock, m_masks.capsLock | m_masks.numLock}) {
            grabs.push_back({keycode, required | locks});
        }
    }
    const bool granted = grabAll(grabs);
    if (granted) {
        m_hotkeyGrabs = grabs;
    }
    scheduleDrain();
    return granted;
}

bool X11KeySource::setEscapeGrabbed(bool grabbed)
{
    if (m_display == nullptr) {
        return false;
    }
    if (!grabbed) {
        ungrabAll(m_escapeGrabs);
    } else if (m_escapeGrabs.empty()) {
        const std::vector<Grab> grabs{{HotkeyChoices::escapeKeyCode + x11KeycodeOffset, AnyModifier}};
        if (grabAll(grabs)) {
            m_escapeGrabs = grabs;
        }
    }
    scheduleDrain();
    return !m_escapeGrabs.empty();
}

bool X11KeySource::listenRaw()
{
    if (m_display == nullptr || m_xiOpcode < 0) {
        return false;
    }
    if (m_rawSelected) {
        return true;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    X11ErrorTrap trap(m_display);
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    m_rawSelected = trap.sync() == Success;
    scheduleDrain();
    return m_rawSelected;
}

void X11KeySource::scheduleDrain()
{
    // Round trips may have pulled events into Xlib's queue, where the socket notifier cannot see them.
    QTimer::singleShot(0, this, &X11KeySource::drain);
}

void X11KeySource::drain()
{
    if (m_display == nullptr) {
        return;
    }
    // Read under the X11 lock, deliver after it: a listener may do anything, other threads' X
    // work included, and none of it has to wait for us.
    std::vector<std::pair<KeyEvent, bool>> keys; // the event, and whether it came from a grab
    {
        const X11Lock lock;
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == KeyPress || event.type == KeyRelease) {
                const XKeyEvent& key = event.xkey;
                const bool isDown = event.type == KeyPress;
                const unsigned code = key.keycode & 0xFF;
                KeyEvent keyEvent;
                keyEvent.keyCode = static_cast<int>(code) - x11KeycodeOffset;
                keyEvent.isDown = isDown;
                keyEvent.isRepeat = isDown && m_grabbedDown.test(code);
                keyEvent.flags = key.state;
                m_grabbedDown.set(code, isDown);
                keys.emplace_back(keyEvent, true);
            } else if (event.type == GenericEvent && event.xcookie.extension == m_xiOpcode) {
                XGenericEventCookie* cookie = &event.xcookie;
                if (XGetEventData(m_display, cookie)) {
                    if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                        if (const std::optional<KeyEvent> raw =
                                rawKeyEvent(cookie->data, cookie->evtype == XI_RawKeyPress)) {
                            keys.emplace_back(*raw, false);
                        }
                    }
                    XFreeEventData(m_display, cookie);
                }
            } else if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                readModifierMap();
            } else if (event.type == FocusIn && event.xfocus.mode == NotifyUngrab) {
                resynchronise(keys);
            }
        }
    }
    for (const auto& [keyEvent, grabbed] : keys) {
        // A listener that closed the source ends the delivery, as it ends the reading.
        if (m_display == nullptr) {
            return;
        }
        if (grabbed) {
            deliverGrabbed(keyEvent);
        } else {
            deliverRaw(keyEvent);
        }
    }
}

void X11KeySource::resynchronise(std::vector<std::pair<KeyEvent, bool>>& keys)
{
    if (m_grabbedDown.none() && m_rawDown.none()) {
        return;
    }
    // Another client's grab has ended. A server that keeps raw events from us during such a grab
    // (XInput 2.0 clients get none) leaves a key we saw go down looking held forever: a hold that
    // never ends, and the key's next press taken for a repeat. The keymap says what is down now.
    char keymap[32] = {};
    XQueryKeymap(m_display, keymap);
    for (unsigned code = 0; code < 256; ++code) {
        const bool down = (static_cast<unsigned char>(keymap[code / 8]) >> (code % 8) & 1U) != 0;
        if (down) {
            continue;
        }
        for (const bool grabbed : {true, false}) {
            std::bitset<256>& seen = grabbed ? m_grabbedDown : m_rawDown;
            if (!seen.test(code)) {
                continue;
            }
            seen.reset(code);
            KeyEvent release;
            release.keyCode = static_cast<int>(code) - x11KeycodeOffset;
            release.isDown = false;
            keys.emplace_back(release, grabbed);
        }
    }
}

std::optional<KeyEvent> X11KeySource::rawKeyEvent(void* cookieData, bool isDown)
{
    const auto* raw = static_cast<const XIRawEvent*>(cookieData);
    if (raw->detail < x11KeycodeOffset || raw->detail > 255) {
        return std::nullopt;
    }
    const unsigned code = static_cast<unsigned>(raw->detail);
    // Raw events carry no modifier state: rebuild it from the modifier keys seen going down.
    quint32 flags = 0;
    for (unsigned i = 0; i < 256; ++i) {
        if (m_rawDown.test(i)) {
            flags |= m_keycodeModifier[i];
        }
    }
    KeyEvent keyEvent;
    keyEvent.keyCode = static_cast<int>(code) - x11KeycodeOffset;
    keyEvent.isDown = isDown;
    keyEvent.isRepeat = isDown && ((raw->flags & XIKeyRepeat) != 0 || m_rawDown.test(code));
    keyEvent.flags = flags;
    m_rawDown.set(code, isDown);
    return keyEvent;
}
