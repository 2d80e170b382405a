#pragma once

#include <vector>

typedef struct _XDisplay Display;

// Key strokes typed through XTest into whichever window has the keyboard focus.
namespace X11KeyStrokes {

// An X key code (evdev code + 8); kept apart from Xlib's headers and their macros.
using KeyCode = unsigned char;

// The key that carries keysym in the current keymap; the key at the evdev position when no key
// does (a layout without Latin letters still pastes with the key where V is on a US keyboard).
KeyCode keycodeFor(Display* display, unsigned long keysym, int evdevFallback);

// Keys down right now that carry Shift, Control or Mod1…Mod5 in the modifier map, in key code
// order. Lock keys (Caps, Num, Shift and Scroll Lock) are left out: pressing one again would
// toggle its lock.
std::vector<KeyCode> heldModifierKeys(Display* display);

// Presses modifiers in order, taps key, releases the modifiers in reverse order. Modifier keys
// the user still holds (the hotkey's Alt, say) are released first and pressed again afterwards,
// so the focused window sees exactly these modifiers. True when every event was posted and the
// server raised no error.
bool postChord(Display* display, const std::vector<KeyCode>& modifiers, KeyCode key);

} // namespace X11KeyStrokes
