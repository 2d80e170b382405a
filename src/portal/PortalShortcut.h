#pragma once

#include "app/HotkeyChoice.h"

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <optional>

// One entry of the GlobalShortcuts portal's a(sa{sv}) lists: an id and its properties
// ("description", "preferred_trigger" going out; "description", "trigger_description" coming back).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalShortcut)

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

namespace PortalShortcuts {

inline constexpr char signature[] = "a(sa{sv})";
// At most this many entries are read from a list the portal sends.
inline constexpr qsizetype maxEntries = 64;

// Registers the D-Bus types once per process; harmless to call again.
void registerTypes();

// The trigger asked for, in the XDG shortcuts notation ("CTRL+space"). A lone modifier cannot be
// bound through the portal, so both single-modifier choices ask for LOGO+SHIFT+space.
QString preferredTrigger(HotkeyChoice choice);

// The list in a result or signal argument; nothing when it is not an a(sa{sv}) (a portal sending
// garbage), cut to maxEntries.
std::optional<QList<PortalShortcut>> fromVariant(const QVariant& value);

// What the desktop says the trigger of `id` is, cleaned for the log; "" when it says nothing.
QString triggerDescription(const QList<PortalShortcut>& shortcuts, const QString& id);

} // namespace PortalShortcuts
