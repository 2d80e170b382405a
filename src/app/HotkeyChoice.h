#pragma once

#include <QList>
#include <QString>
#include <optional>

// The five recording shortcuts, in the order the settings picker lists them. The names say which
// keys they are on a Linux keyboard; the raw values stored under "hotkey" keep their original
// spelling so existing settings files stay valid.
enum class HotkeyChoice {
    RightSuper,      // stored "rightCommand": tap right Super to start, tap again to finish
    RightAlt,        // stored "rightOption": hold right Alt
    AltSpace,        // stored "optionSpace": hold Alt + Space
    ControlSpace,    // stored "controlSpace": hold Ctrl + Space
    SuperShiftSpace, // stored "commandShiftSpace": hold Super + Shift + Space
};

namespace HotkeyChoices {

// Every case in picker order.
QList<HotkeyChoice> all();

// The string stored under "hotkey", e.g. "rightCommand".
QString rawValue(HotkeyChoice choice);
// Exact, case-sensitive match of the five raw values; anything else is no case.
std::optional<HotkeyChoice> fromRawValue(const QString& raw);

// The label shown to the user and inserted into the save/try hints, e.g. "按一下右侧 Super/Win 键",
// naming the keys as a Linux keyboard labels them.
QString title(HotkeyChoice choice);

// How the shortcut records, for a tool tip: "按一下右侧 Super/Win 键开始/结束" for the tap key,
// "<title>说话，松开结束" for the held ones.
QString usage(HotkeyChoice choice);

// One sentence for the top of the settings page, e.g. "按住右侧 Alt 键说话，松开结束并输入文字。"
QString instruction(HotkeyChoice choice);

// The help under the shortcut picker: the key, its gesture, and Escape, e.g.
// "右侧 Alt 键：按住说话，松开结束并识别；录音中按 Esc 可取消并丢弃本次录音。"
QString gestureHelp(HotkeyChoice choice);

// The Linux evdev key code of the key that starts the recording: KEY_RIGHTMETA (126) for
// rightCommand, KEY_RIGHTALT (100) for rightOption, KEY_SPACE (57) for the three chords.
int keyCode(HotkeyChoice choice);

// True for the two choices that are a single modifier key.
bool isSingleModifier(HotkeyChoice choice);

// Linux evdev code of Escape (KEY_ESC).
inline constexpr int escapeKeyCode = 1;

} // namespace HotkeyChoices
