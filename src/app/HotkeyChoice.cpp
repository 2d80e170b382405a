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
        return QStringLiteral("按住右侧 Alt");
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

} // namespace HotkeyChoices
