#include "portal/PortalShortcut.h"

#include "app/OutsideText.h"

#include <QDBusMetaType>

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace PortalShortcuts {

void registerTypes()
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

QString preferredTrigger(HotkeyChoice choice)
{
    switch (choice) {
    case HotkeyChoice::AltSpace:
        return QStringLiteral("ALT+space");
    case HotkeyChoice::ControlSpace:
        return QStringLiteral("CTRL+space");
    case HotkeyChoice::SuperShiftSpace:
    case HotkeyChoice::RightSuper:
    case HotkeyChoice::RightAlt:
        break;
    }
    return QStringLiteral("LOGO+SHIFT+space");
}

std::optional<QList<PortalShortcut>> fromVariant(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) {
        return std::nullopt;
    }
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String(signature)) {
        return std::nullopt;
    }
    QList<PortalShortcut> shortcuts;
    argument.beginArray();
    while (!argument.atEnd()) {
        PortalShortcut shortcut;
        argument >> shortcut;
        if (shortcuts.size() < maxEntries) {
            shortcuts.append(shortcut);
        }
    }
    argument.endArray();
    return shortcuts;
}

QString triggerDescription(const QList<PortalShortcut>& shortcuts, const QString& id)
{
    for (const PortalShortcut& shortcut : shortcuts) {
        if (shortcut.id == id) {
            const QVariant trigger = shortcut.properties.value(QStringLiteral("trigger_description"));
            return trigger.metaType() == QMetaType::fromType<QString>() ? OutsideText::serviceWords(trigger.toString())
                                                                        : QString();
        }
    }
    return {};
}

} // namespace PortalShortcuts
