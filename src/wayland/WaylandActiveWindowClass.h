#pragma once

#include "app/ActiveWindowClass.h"

#include <QString>
#include <chrono>
#include <memory>
#include <vector>

class WaylandConnection;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

// The app id of the activated toplevel, from the foreign-toplevel list (wlroots compositors). The
// app id takes the place of the X11 window class, so terminal detection works the same way. Empty
// when the compositor does not tell or no toplevel is activated.
class WaylandActiveWindowClass final : public ActiveWindowClass {
public:
    explicit WaylandActiveWindowClass(WaylandConnection& connection,
                                      std::chrono::milliseconds deadline = std::chrono::milliseconds(300));
    ~WaylandActiveWindowClass() override;
    WaylandActiveWindowClass(const WaylandActiveWindowClass&) = delete;
    WaylandActiveWindowClass& operator=(const WaylandActiveWindowClass&) = delete;

    bool isAvailable() const { return m_manager != nullptr; }
    // The id is our own serial for the toplevel handle (the protocol gives none), stable while it lives.
    WindowIdentity activeWindow() const override;

private:
    struct Toplevel {
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        quint64 serial = 0;
        QString appId;
        bool activated = false;
        // Changes take effect together on the handle's done event.
        QString pendingAppId;
        bool pendingActivated = false;
    };

    Toplevel* find(zwlr_foreign_toplevel_handle_v1* handle);

    static void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager,
                           zwlr_foreign_toplevel_handle_v1* handle);
    static void onFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager);

    WaylandConnection& m_connection;
    std::chrono::milliseconds m_deadline;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    std::vector<std::unique_ptr<Toplevel>> m_toplevels;
    quint64 m_nextSerial = 1;
};
