#include "wayland/WaylandActiveWindowClass.h"

#include "wayland/WaylandConnection.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <algorithm>
#include <wayland-client.h>

namespace {

constexpr std::uint32_t toplevelVersion = 3;
// App ids are reverse-DNS names or short program names; a longer one is not trusted as either.
constexpr qsizetype maxAppIdLength = 255;

// Another program chooses its app id: it reaches our log only bounded and without control characters.
QString cleanAppId(const char* raw)
{
    const QString text = QString::fromUtf8(raw, static_cast<qsizetype>(qstrnlen(raw, 4 * maxAppIdLength)));
    QString result;
    for (const QChar c : text) {
        if (c.isPrint() && !c.isSpace()) {
            result.append(c);
        }
    }
    return result.left(maxAppIdLength);
}

} // namespace

WaylandActiveWindowClass::WaylandActiveWindowClass(WaylandConnection& connection, std::chrono::milliseconds deadline)
    : m_connection(connection)
    , m_deadline(deadline)
{
    m_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        connection.bind(&zwlr_foreign_toplevel_manager_v1_interface, toplevelVersion));
    if (m_manager == nullptr) {
        return;
    }
    static const zwlr_foreign_toplevel_manager_v1_listener managerListener{&WaylandActiveWindowClass::onToplevel,
                                                                           &WaylandActiveWindowClass::onFinished};
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &managerListener, this);
    m_connection.roundtrip(m_deadline);
}

WaylandActiveWindowClass::~WaylandActiveWindowClass()
{
    for (const auto& toplevel : m_toplevels) {
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    }
    if (m_manager != nullptr) {
        zwlr_foreign_toplevel_manager_v1_stop(m_manager);
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    }
    m_connection.flush();
}

WindowIdentity WaylandActiveWindowClass::activeWindow() const
{
    if (m_manager == nullptr) {
        return {};
    }
    // Focus may have moved since the last events were read.
    m_connection.roundtrip(m_deadline);
    const auto active =
        std::find_if(m_toplevels.begin(), m_toplevels.end(), [](const auto& toplevel) { return toplevel->activated; });
    if (active == m_toplevels.end()) {
        return {};
    }
    return WindowIdentity{(*active)->serial, (*active)->appId};
}

WaylandActiveWindowClass::Toplevel* WaylandActiveWindowClass::find(zwlr_foreign_toplevel_handle_v1* handle)
{
    const auto found = std::find_if(m_toplevels.begin(), m_toplevels.end(),
                                    [handle](const auto& toplevel) { return toplevel->handle == handle; });
    return found != m_toplevels.end() ? found->get() : nullptr;
}

void WaylandActiveWindowClass::onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                                          zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<WaylandActiveWindowClass*>(data);
    static const zwlr_foreign_toplevel_handle_v1_listener handleListener{
        [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}, // title
        [](void* owner, zwlr_foreign_toplevel_handle_v1* h, const char* appId) {
            if (Toplevel* toplevel = static_cast<WaylandActiveWindowClass*>(owner)->find(h)) {
                toplevel->pendingAppId = cleanAppId(appId);
            }
        },
        [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}, // output_enter
        [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}, // output_leave
        [](void* owner, zwlr_foreign_toplevel_handle_v1* h, wl_array* states) {
            Toplevel* toplevel = static_cast<WaylandActiveWindowClass*>(owner)->find(h);
            if (toplevel == nullptr) {
                return;
            }
            toplevel->pendingActivated = false;
            const auto* state = static_cast<const std::uint32_t*>(states->data);
            const size_t count = states->size / sizeof(std::uint32_t);
            for (size_t i = 0; i < count; ++i) {
                if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) {
                    toplevel->pendingActivated = true;
                }
            }
        },
        [](void* owner, zwlr_foreign_toplevel_handle_v1* h) { // done
            if (Toplevel* toplevel = static_cast<WaylandActiveWindowClass*>(owner)->find(h)) {
                toplevel->appId = toplevel->pendingAppId;
                toplevel->activated = toplevel->pendingActivated;
            }
        },
        [](void* owner, zwlr_foreign_toplevel_handle_v1* h) { // closed
            auto* owning = static_cast<WaylandActiveWindowClass*>(owner);
            std::erase_if(owning->m_toplevels, [h](const auto& toplevel) { return toplevel->handle == h; });
            zwlr_foreign_toplevel_handle_v1_destroy(h);
        },
        [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}, // parent
    };
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->handle = handle;
    toplevel->serial = self->m_nextSerial++;
    self->m_toplevels.push_back(std::move(toplevel));
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, self);
}

void WaylandActiveWindowClass::onFinished(void* data, zwlr_foreign_toplevel_manager_v1*)
{
    auto* self = static_cast<WaylandActiveWindowClass*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(self->m_manager);
    self->m_manager = nullptr;
}
