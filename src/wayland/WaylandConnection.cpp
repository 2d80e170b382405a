#include "wayland/WaylandConnection.h"

#include <QSocketNotifier>
#include <QStringList>
#include <cerrno>
#include <poll.h>
#include <wayland-client.h>

namespace {

constexpr std::uint32_t seatVersion = 1;

} // namespace

WaylandConnection::WaylandConnection(QObject* parent)
    : QObject(parent)
{
}

WaylandConnection::~WaylandConnection()
{
    close();
}

bool WaylandConnection::open(const QByteArray& displayName, std::chrono::milliseconds deadline)
{
    close();
    m_display = wl_display_connect(displayName.isEmpty() ? nullptr : displayName.constData());
    if (m_display == nullptr) {
        return false;
    }
    static const wl_registry_listener registryListener{&WaylandConnection::onGlobal,
                                                       &WaylandConnection::onGlobalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    if (!roundtrip(deadline)) {
        close();
        return false;
    }
    for (const Global& global : m_globals) {
        if (global.interface == "wl_seat") {
            m_seat = static_cast<wl_seat*>(
                wl_registry_bind(m_registry, global.name, &wl_seat_interface, std::min(global.version, seatVersion)));
            break;
        }
    }
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
    flush();
    return isAlive();
}

bool WaylandConnection::isAlive() const
{
    return m_display != nullptr && wl_display_get_error(m_display) == 0;
}

WaylandProtocols WaylandConnection::protocols() const
{
    QStringList names;
    for (const Global& global : m_globals) {
        names.append(QString::fromLatin1(global.interface));
    }
    WaylandProtocols result = WaylandProtocols::fromInterfaces(names);
    result.seat = result.seat && m_seat != nullptr;
    return result;
}

void* WaylandConnection::bind(const wl_interface* interface, std::uint32_t maxVersion) const
{
    if (!isAlive()) {
        return nullptr;
    }
    for (const Global& global : m_globals) {
        if (global.interface == interface->name) {
            return wl_registry_bind(m_registry, global.name, interface, std::min(global.version, maxVersion));
        }
    }
    return nullptr;
}

bool WaylandConnection::roundtrip(std::chrono::milliseconds deadline)
{
    if (!isAlive()) {
        return false;
    }
    bool done = false;
    static const wl_callback_listener callbackListener{
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &callbackListener, &done);

    const auto end = std::chrono::steady_clock::now() + deadline;
    const int fd = wl_display_get_fd(m_display);
    while (!done && isAlive()) {
        while (wl_display_prepare_read(m_display) != 0) {
            wl_display_dispatch_pending(m_display);
        }
        if (done) {
            wl_display_cancel_read(m_display);
            break;
        }
        // A full socket only delays the flush: poll waits for room as well.
        short events = POLLIN;
        if (wl_display_flush(m_display) < 0 && errno == EAGAIN) {
            events |= POLLOUT;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            wl_display_cancel_read(m_display);
            break;
        }
        pollfd pfd{fd, events, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready > 0 && (pfd.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            if (wl_display_read_events(m_display) < 0) {
                break;
            }
        } else {
            wl_display_cancel_read(m_display);
            if (ready < 0 && errno != EINTR) {
                break;
            }
        }
        wl_display_dispatch_pending(m_display);
    }
    // Destroying the proxy discards a late answer, so the flag on this stack is never written after.
    wl_callback_destroy(callback);
    return done;
}

void WaylandConnection::dispatchFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    const int fd = isAlive() ? wl_display_get_fd(m_display) : -1;
    while (isAlive()) {
        while (wl_display_prepare_read(m_display) != 0) {
            wl_display_dispatch_pending(m_display);
        }
        wl_display_flush(m_display);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            wl_display_cancel_read(m_display);
            break;
        }
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) > 0) {
            if (wl_display_read_events(m_display) < 0) {
                break;
            }
        } else {
            wl_display_cancel_read(m_display);
        }
        wl_display_dispatch_pending(m_display);
    }
}

void WaylandConnection::flush()
{
    if (isAlive()) {
        wl_display_flush(m_display);
    }
}

void WaylandConnection::readEvents()
{
    if (!isAlive()) {
        if (m_notifier != nullptr) {
            m_notifier->setEnabled(false);
        }
        return;
    }
    if (wl_display_prepare_read(m_display) == 0) {
        // The socket is readable, so this does not block.
        if (wl_display_read_events(m_display) < 0) {
            m_notifier->setEnabled(false);
            return;
        }
    }
    wl_display_dispatch_pending(m_display);
    wl_display_flush(m_display);
    if (!isAlive()) {
        m_notifier->setEnabled(false);
    }
}

void WaylandConnection::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_seat != nullptr) {
        wl_seat_destroy(m_seat);
        m_seat = nullptr;
    }
    if (m_registry != nullptr) {
        wl_registry_destroy(m_registry);
        m_registry = nullptr;
    }
    if (m_display != nullptr) {
        wl_display_disconnect(m_display);
        m_display = nullptr;
    }
    m_globals.clear();
}

void WaylandConnection::onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface,
                                 std::uint32_t version)
{
    auto* self = static_cast<WaylandConnection*>(data);
    // Interface names are short identifiers; anything longer is not one we know.
    const QByteArray interfaceName(interface, static_cast<qsizetype>(qstrnlen(interface, 128)));
    if (!self->m_hidden.contains(interfaceName)) {
        self->m_globals.push_back(Global{name, interfaceName, version});
    }
}

void WaylandConnection::onGlobalRemove(void* data, wl_registry*, std::uint32_t name)
{
    auto* self = static_cast<WaylandConnection*>(data);
    std::erase_if(self->m_globals, [name](const Global& global) { return global.name == name; });
}
