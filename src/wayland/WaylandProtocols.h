#pragma once

#include <QString>
#include <QStringList>

// Which of the protocols Voxmere uses for insertion the compositor offers, read from the names of
// its globals. Decides which implementation each insertion service gets in a Wayland session.
struct WaylandProtocols {
    bool seat = false;
    bool dataControl = false;     // zwlr_data_control_manager_v1: clipboard without focus
    bool virtualKeyboard = false; // zwp_virtual_keyboard_manager_v1: the paste keystroke
    bool foreignToplevel = false; // zwlr_foreign_toplevel_manager_v1: the focused window's app id

    // Every protocol needs a seat but the toplevel list.
    bool canSetClipboard() const { return seat && dataControl; }
    bool canPostKeys() const { return seat && virtualKeyboard; }
    bool canTellActiveWindow() const { return foreignToplevel; }

    // "data-control=yes virtual-keyboard=no foreign-toplevel=yes" for the diagnostic log.
    QString describe() const;

    static WaylandProtocols fromInterfaces(const QStringList& interfaces);
};
