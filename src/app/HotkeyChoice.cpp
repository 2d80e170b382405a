#include "app/HotkeyChoice.h"

namespace HotkeyChoices {

QList<HotkeyChoice> all()
{
    return {HotkeyChoice::RightSuper, HotkeyChoice::RightAlt, HotkeyChoice::AltSpace, HotkeyChoice::ControlSpace,
            HotkeyChoice::SuperShiftSpace};
}

QString rawValue(HotkeyChoice choice)
{
    switch (choice) {
    case HotkeyChoice::RightSuper:
        return QStringLiteral("rightCommand");
    case HotkeyChoice::RightAlt:
        return QStringLiteral("rightOption");
    case HotkeyChoice::AltSpace:
        return QStringLiteral("optionSpace");
    case HotkeyChoice::ControlSpace:
        return QStringLiteral("controlSpace");
    case HotkeyChoice::SuperShiftSpace:
        return QStringLiteral("commandShiftSpace");
    }
    return {};
}

std::optional<HotkeyChoice> fromRawValue(const QString& raw)
{
    for (HotkeyChoice choice : all()) {
        if (rawValue(choice) == raw) {
            return choice;
        }
    }
    return std::nullopt;
}

QString title(HotkeyChoice choice)
{
    switch (choice) {
    case HotkeyChoice::RightSuper:
        return QStringLiteral("按一下右侧 Super/Win 键");
    case HotkeyChoice::RightAlt:
        return QStringLiteral("按住右侧 Alt 键");
    case HotkeyChoice::AltSpace:
        return QStringLiteral("按住 Alt + 空格");
    case HotkeyChoice::ControlSpace:
        return QStringLiteral("按住 Ctrl + 空格");
    case HotkeyChoice::SuperShiftSpace:
        return QStringLiteral("按住 Super + Shift + 空格");
    }
    return {};
}

int keyCode(HotkeyChoice choice)
{
    switch (choice) {
    case HotkeyChoice::RightSuper:
        return 126;
    case HotkeyChoice::RightAlt:
        return 100;
    case HotkeyChoice::AltSpace:
    case HotkeyChoice::ControlSpace:
    case HotkeyChoice::SuperShiftSpace:
        return 57;
    }
    return 0;
}

bool isSingleModifier(HotkeyChoice choice)
{
    return choice == HotkeyChoice::RightSuper || choice == HotkeyChoice::RightAlt;
}

QString usage(HotkeyChoice choice)
{
    if (choice == HotkeyChoice::RightSuper) {
        return title(choice) + QStringLiteral("开始/结束");
    }
    return title(choice) + QStringLiteral("说话，松开结束");
}

// The three Space chords latch on a quick tap (see the coordinator's release rule); right Alt
// always finishes when let go.
QString instruction(HotkeyChoice choice)
{
    switch (choice) {
    case HotkeyChoice::RightSuper:
        return QStringLiteral("按一下右侧 Super/Win 键开始录音，再按一下结束并输入文字。");
    case HotkeyChoice::RightAlt:
        return QStringLiteral("按住右侧 Alt 键说话，松开结束并输入文字。");
    case HotkeyChoice::AltSpace:
    case HotkeyChoice::ControlSpace:
    case HotkeyChoice::SuperShiftSpace:
        break;
    }
    return title(choice) + QStringLiteral("说话，松开结束并输入文字。");
}

QString gestureHelp(HotkeyChoice choice)
{
    const QString escape = QStringLiteral("录音中按 Esc 可取消并丢弃本次录音。");
    switch (choice) {
    case HotkeyChoice::RightSuper:
        return QStringLiteral("右侧 Super/Win 键：按一下开始录音，再按一下结束并识别；") + escape;
    case HotkeyChoice::RightAlt:
        return QStringLiteral("右侧 Alt 键：按住说话，松开结束并识别；") + escape;
    case HotkeyChoice::AltSpace:
    case HotkeyChoice::ControlSpace:
    case HotkeyChoice::SuperShiftSpace:
        break;
    }
    // "按住 Ctrl + 空格" → "Ctrl + 空格".
    const QString keys = title(choice).mid(QStringLiteral("按住 ").size());
    return keys + QStringLiteral("：按住说话，松开结束并识别；快速按一下则持续录音，再按一下结束；") + escape;
}

} // namespace HotkeyChoices
