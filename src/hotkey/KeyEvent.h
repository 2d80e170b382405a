#pragma once

#include <QtGlobal>

// One key transition as a hotkey source saw it. keyCode is the Linux evdev code (X keycode - 8);
// flags is the X modifier state (ShiftMask, ControlMask, Mod1Mask, …) in effect before the
// transition, as X reports it in a key event.
struct KeyEvent {
    int keyCode = 0;
    bool isDown = false;
    bool isRepeat = false;
    quint32 flags = 0;
};

// Which X modifier bits stand for which keys; the keymap decides, these are the usual ones.
struct ModifierMasks {
    quint32 shift = 0x01;
    quint32 control = 0x04;
    quint32 alt = 0x08;
    quint32 super = 0x40;
    quint32 numLock = 0x10;
    quint32 capsLock = 0x02;

    // The four modifiers the chord test looks at; lock keys and the rest are ignored.
    quint32 chordTestMask() const { return shift | control | alt | super; }
};
