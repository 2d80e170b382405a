#include "wayland/WaylandProtocols.h"

QString WaylandProtocols::describe() const
{
    const auto yesNo = [](bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); };
    return QStringLiteral("seat=%1 data-control=%2 virtual-keyboard=%3 foreign-toplevel=%4")
        .arg(yesNo(seat), yesNo(dataControl), yesNo(virtualKeyboard), yesNo(foreignToplevel));
}

WaylandProtocols WaylandProtocols::fromInterfaces(const QStringList& interfaces)
{
    WaylandProtocols protocols;
    protocols.seat = interfaces.contains(QStringLiteral("wl_seat"));
    protocols.dataControl = interfaces.contains(QStringLiteral("zwlr_data_control_manager_v1"));
    protocols.virtualKeyboard = interfaces.contains(QStringLiteral("zwp_virtual_keyboard_manager_v1"));
    protocols.foreignToplevel = interfaces.contains(QStringLiteral("zwlr_foreign_toplevel_manager_v1"));
    return protocols;
}
