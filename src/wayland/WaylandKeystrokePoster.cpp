#include "wayland/WaylandKeystrokePoster.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wayland/WaylandConnection.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {

constexpr std::uint32_t keymapFormatXkbV1 = 1; // wl_keyboard.keymap_format.xkb_v1
constexpr std::uint32_t keyReleased = 0;
constexpr std::uint32_t keyPressed = 1;
// The keymap is compiled with the evdev rules, so a key's code is its evdev code; the real modifier
// bits of an xkb keymap are fixed: Shift is the first, Control the third.
constexpr std::uint32_t shiftMask = 1U << 0;
constexpr std::uint32_t controlMask = 1U << 2;

std::uint32_t nowMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

} // namespace

WaylandKeystrokePoster::WaylandKeystrokePoster(WaylandConnection& connection, std::chrono::milliseconds deadline,
                                               std::chrono::milliseconds switchSettle)
    : m_connection(connection)
    , m_deadline(deadline)
    , m_switchSettle(switchSettle)
{
    if (connection.seat() != nullptr) {
        m_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            connection.bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

WaylandKeystrokePoster::~WaylandKeystrokePoster()
{
    if (m_keyboard != nullptr) {
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    }
    if (m_manager != nullptr) {
        // Version 1 has no destructor request: this only forgets the object on our side.
        zwp_virtual_keyboard_manager_v1_destroy(m_manager);
    }
    m_connection.flush();
}

WaylandKeystrokePoster::Keymap WaylandKeystrokePoster::compileKeymap()
{
    // A complete keymap: the compositor passes it on to every client the keys reach, XWayland
    // included, and X clients started while it is in force read it from there. A keymap with only
    // the three keys we press leaves them unable to start.
    Keymap result;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (context == nullptr) {
        return result;
    }
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap != nullptr) {
        char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        if (text != nullptr) {
            result.text = QByteArray(text);
            std::free(text);
        }
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return result;
}

bool WaylandKeystrokePoster::isAvailable() const
{
    return m_manager != nullptr && m_connection.isAlive();
}

bool WaylandKeystrokePoster::canPost() const
{
    return m_connection.isAlive();
}

bool WaylandKeystrokePoster::ensureKeyboard()
{
    if (m_keyboard != nullptr) {
        return true;
    }
    if (!isAvailable()) {
        return false;
    }
    if (m_keymap.text.isEmpty()) {
        m_keymap = compileKeymap();
        if (m_keymap.text.isEmpty()) {
            return false;
        }
    }
    const char* text = m_keymap.text.constData();
    const size_t size = static_cast<size_t>(m_keymap.text.size()) + 1; // with the terminating NUL
    const int fd = memfd_create("voxmere-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return false;
    }
    bool written = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    size_t done = 0;
    while (written && done < size) {
        const ssize_t n = ::pwrite(fd, text + done, size - done, static_cast<off_t>(done));
        written = n > 0;
        done += written ? static_cast<size_t>(n) : 0;
    }
    if (!written) {
        ::close(fd);
        return false;
    }
    // The compositor maps the file; sealing keeps it from changing under the mapping.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_connection.seat());
    zwp_virtual_keyboard_v1_keymap(m_keyboard, keymapFormatXkbV1, fd, static_cast<std::uint32_t>(size));
    ::close(fd);
    // A key sent before the compositor has taken the keymap is lost.
    if (!m_connection.roundtrip(m_deadline)) {
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
        m_keyboard = nullptr;
        return false;
    }
    return true;
}

bool WaylandKeystrokePoster::postPaste(bool withShift)
{
    if (!ensureKeyboard()) {
        return false;
    }
    // The compositor makes a keyboard the seat's current one on its first event and then tells the
    // focused window about it anew; a key that came with that switch is lost. A modifier flick
    // (a change, so it is not dropped as a repeat) makes the switch before the keys.
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, shiftMask, 0, 0, 0);
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    if (!m_connection.roundtrip(m_deadline)) {
        return false;
    }
    // The focused window takes in the new keyboard (keymap, focus anew) before the first key.
    m_connection.dispatchFor(m_switchSettle);
    std::uint32_t mods = controlMask;
    zwp_virtual_keyboard_v1_key(m_keyboard, nowMilliseconds(), KEY_LEFTCTRL, keyPressed);
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, mods, 0, 0, 0);
    if (withShift) {
        mods |= shiftMask;
        zwp_virtual_keyboard_v1_key(m_keyboard, nowMilliseconds(), KEY_LEFTSHIFT, keyPressed);
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, mods, 0, 0, 0);
    }
    zwp_virtual_keyboard_v1_key(m_keyboard, nowMilliseconds(), KEY_V, keyPressed);
    zwp_virtual_keyboard_v1_key(m_keyboard, nowMilliseconds(), KEY_V, keyReleased);
    if (withShift) {
        zwp_virtual_keyboard_v1_key(m_keyboard, nowMilliseconds(), KEY_LEFTSHIFT, keyReleased);
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, controlMask, 0, 0, 0);
    }
    zwp_virtual_keyboard_v1_key(m_keyboard, nowMilliseconds(), KEY_LEFTCTRL, keyReleased);
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    // Posted means the compositor has taken every event without a protocol error.
    return m_connection.roundtrip(m_deadline);
}
