#pragma once

#include "wayland/WaylandProtocols.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_interface;
class QSocketNotifier;

// Voxmere's own connection to the Wayland compositor, separate from whatever Qt uses for its
// windows. Events are read when the socket has data (a QSocketNotifier on the GUI thread, never a
// busy loop); every wait for the compositor has a deadline. GUI thread only.
class WaylandConnection final : public QObject {
    Q_OBJECT
public:
    struct Global {
        std::uint32_t name = 0;
        QByteArray interface;
        std::uint32_t version = 0;
    };

    explicit WaylandConnection(QObject* parent = nullptr);
    ~WaylandConnection() override;
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // Globals with these interface names are ignored, as if the compositor did not offer them: a
    // way to keep a protocol out of use (and to see the fallbacks under a compositor that has it).
    // Takes effect on the next open().
    void setHiddenInterfaces(QList<QByteArray> interfaces) { m_hidden = std::move(interfaces); }

    // Connects to the named display (empty: $WAYLAND_DISPLAY) and learns the compositor's globals.
    // False when there is no compositor or it did not answer in time.
    bool open(const QByteArray& displayName = {}, std::chrono::milliseconds deadline = std::chrono::milliseconds(2000));

    // False before open(), after a failed one and once the compositor closed the connection or
    // reported a protocol error.
    bool isAlive() const;
    wl_display* display() const { return m_display; }
    // The first seat the compositor announced, bound on open(); nullptr without one.
    wl_seat* seat() const { return m_seat; }
    const std::vector<Global>& globals() const { return m_globals; }
    WaylandProtocols protocols() const;

    // Binds the global with this interface name at the lower of its version and maxVersion;
    // nullptr when the compositor does not offer it.
    void* bind(const wl_interface* interface, std::uint32_t maxVersion) const;

    // Sends what is queued and waits until the compositor has handled it and every event it sent
    // in reply has been dispatched. False when the deadline passed or the connection broke.
    bool roundtrip(std::chrono::milliseconds deadline);
    // Handles the compositor's events for this long, for a change it has made to reach the other
    // clients before we go on.
    void dispatchFor(std::chrono::milliseconds duration);
    // Sends queued requests without waiting.
    void flush();

private:
    void readEvents();
    void close();

    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<Global> m_globals;
    QList<QByteArray> m_hidden;
};
