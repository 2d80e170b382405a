#include "x11/X11KeyStrokes.h"

#include "x11/X11ErrorTrap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <utility>

namespace X11KeyStrokes {

namespace {

// X keycodes are evdev codes shifted by 8.
constexpr int x11KeycodeOffset = 8;

bool isLockKey(Display* display, KeyCode code)
{
    const KeySym keysym = XkbKeycodeToKeysym(display, code, 0, 0);
    return keysym == XK_Caps_Lock || keysym == XK_Shift_Lock || keysym == XK_Num_Lock || keysym == XK_Scroll_Lock;
}

} // namespace

KeyCode keycodeFor(Display* display, unsigned long keysym, int evdevFallback)
{
    const ::KeyCode code = XKeysymToKeycode(display, keysym);
    return code != 0 ? code : static_cast<KeyCode>(evdevFallback + x11KeycodeOffset);
}

std::vector<KeyCode> heldModifierKeys(Display* display)
{
    std::array<char, 32> keys{};
    XQueryKeymap(display, keys.data());
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) {
        return {};
    }
    std::vector<KeyCode> held;
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (modifier == LockMapIndex) {
            continue;
        }
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            const bool down = (static_cast<unsigned char>(keys[code / 8]) & (1U << (code % 8))) != 0;
            if (code != 0 && down && !isLockKey(display, code) &&
                std::find(held.begin(), held.end(), code) == held.end()) {
                held.push_back(code);
            }
        }
    }
    XFreeModifiermap(map);
    std::sort(held.begin(), held.end());
    return held;
}

bool postChord(Display* display, const std::vector<KeyCode>& modifiers, KeyCode key)
{
    if (display == nullptr) {
        return false;
    }
    X11ErrorTrap trap(display);
    const std::vector<KeyCode> held = heldModifierKeys(display);

    std::vector<std::pair<KeyCode, bool>> sequence;
    for (KeyCode code : held) {
        sequence.emplace_back(code, false);
    }
    for (KeyCode code : modifiers) {
        sequence.emplace_back(code, true);
    }
    sequence.insert(sequence.end(), {{key, true}, {key, false}});
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        sequence.emplace_back(*it, false);
    }
    // Back as the user left them: they still hold these keys and will release them themselves.
    for (KeyCode code : held) {
        sequence.emplace_back(code, true);
    }

    bool posted = true;
    for (const auto& [code, down] : sequence) {
        posted = XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime) != 0 && posted;
    }
    return trap.sync() == Success && posted;
}

} // namespace X11KeyStrokes
