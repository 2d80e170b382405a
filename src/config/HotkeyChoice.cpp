#include "config/HotkeyChoice.h"

namespace HotkeyChoices {

QList<HotkeyChoice> all()
{
    return {HotkeyChoice::RightCommand, HotkeyChoice::RightOption, HotkeyChoice::OptionSpace,
            HotkeyChoice::ControlSpace, HotkeyChoice::CommandShiftSpace};
}

QString rawValue(HotkeyChoice choice)
{
    switch (choice) {
    case HotkeyChoice::RightCommand:
        return QStringLiteral("rightCommand");
    case HotkeyChoice::RightOption:
        return QStringLiteral("rightOption");
    case HotkeyChoice::OptionSpace:
        return QStringLiteral("optionSpace");
    case HotkeyChoice::ControlSpace:
        return QStringLiteral("controlSpace");
    case HotkeyChoice::CommandShiftSpace:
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
    case HotkeyChoice::RightCommand:
        return QStringLiteral("按一下右侧 ⌘");
    case HotkeyChoice::RightOption:
        return QStringLiteral("按住右侧 ⌥");
    case HotkeyChoice::OptionSpace:
        return QStringLiteral("按住 ⌥ Space");
    case HotkeyChoice::ControlSpace:
        return QStringLiteral("按住 ⌃ Space");
    case HotkeyChoice::CommandShiftSpace:
        return QStringLiteral("按住 ⌘⇧ Space");
    }
    return {};
}

int keyCode(HotkeyChoice choice)
{
    switch (choice) {
    case HotkeyChoice::RightCommand:
        return 126;
    case HotkeyChoice::RightOption:
        return 100;
    case HotkeyChoice::OptionSpace:
    case HotkeyChoice::ControlSpace:
    case HotkeyChoice::CommandShiftSpace:
        return 57;
    }
    return 0;
}

bool isSingleModifier(HotkeyChoice choice)
{
    return choice == HotkeyChoice::RightCommand || choice == HotkeyChoice::RightOption;
}

} // namespace HotkeyChoices
