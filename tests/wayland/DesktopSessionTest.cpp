#include "wayland/DesktopSession.h"

#include "wayland/WaylandProtocols.h"

#include <gtest/gtest.h>

namespace {

QProcessEnvironment environmentOf(std::initializer_list<std::pair<const char*, const char*>> variables)
{
    QProcessEnvironment environment;
    for (const auto& [name, value] : variables) {
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    }
    return environment;
}

struct SessionCase {
    const char* name;
    QProcessEnvironment environment;
    DesktopSession::Kind kind;
    QByteArray qtPlatform;
};

class SessionDetection : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionDetection, KindAndQtPlatform)
{
    const SessionCase& c = GetParam();
    EXPECT_EQ(DesktopSession::detect(c.environment).kind, c.kind);
    EXPECT_EQ(DesktopSession::preferredQtPlatform(c.environment), c.qtPlatform);
}

using Kind = DesktopSession::Kind;

INSTANTIATE_TEST_SUITE_P(
    Environments, SessionDetection,
    ::testing::Values(
        // XWayland sets DISPLAY inside a Wayland session: our windows go through it.
        SessionCase{
            "WaylandWithXWayland",
            environmentOf({{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}),
            Kind::Wayland, "xcb"},
        SessionCase{"WaylandWithoutXWayland",
                    environmentOf({{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}), Kind::Wayland,
                    ""},
        // A compositor started from a text console: the session type says "tty".
        SessionCase{"CompositorFromConsole",
                    environmentOf({{"XDG_SESSION_TYPE", "tty"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}}),
                    Kind::Wayland, "xcb"},
        SessionCase{"UserChoseQtPlatform",
                    environmentOf({{"XDG_SESSION_TYPE", "wayland"},
                                   {"WAYLAND_DISPLAY", "wayland-0"},
                                   {"DISPLAY", ":0"},
                                   {"QT_QPA_PLATFORM", "wayland"}}),
                    Kind::Wayland, ""},
        SessionCase{"X11", environmentOf({{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}), Kind::X11, ""},
        // A nested compositor's WAYLAND_DISPLAY does not make an X11 session a Wayland one.
        SessionCase{"X11WithNestedCompositor",
                    environmentOf({{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-1"}}),
                    Kind::X11, ""},
        SessionCase{"X11WithoutSessionType", environmentOf({{"DISPLAY", ":0"}}), Kind::X11, ""},
        SessionCase{"NoDisplayAtAll", environmentOf({}), Kind::Unknown, ""}),
    [](const ::testing::TestParamInfo<SessionCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(SessionDescription, NamesTheKindAndBothDisplays)
{
    const DesktopSession session = DesktopSession::detect(
        environmentOf({{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}));
    EXPECT_EQ(session.describe(), QStringLiteral("session=wayland WAYLAND_DISPLAY=wayland-0 DISPLAY=:0"));
    EXPECT_EQ(DesktopSession::detect(environmentOf({{"DISPLAY", ":1"}})).describe(),
              QStringLiteral("session=x11 WAYLAND_DISPLAY=- DISPLAY=:1"));
}

struct ProtocolCase {
    const char* name;
    QStringList globals;
    bool clipboard;
    bool keys;
    bool activeWindow;
};

class ProtocolChoice : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(ProtocolChoice, EachServiceNeedsItsProtocol)
{
    const ProtocolCase& c = GetParam();
    const WaylandProtocols protocols = WaylandProtocols::fromInterfaces(c.globals);
    EXPECT_EQ(protocols.canSetClipboard(), c.clipboard);
    EXPECT_EQ(protocols.canPostKeys(), c.keys);
    EXPECT_EQ(protocols.canTellActiveWindow(), c.activeWindow);
}

INSTANTIATE_TEST_SUITE_P(
    Globals, ProtocolChoice,
    ::testing::Values(
        // sway, Hyprland and other wlroots compositors
        ProtocolCase{"Wlroots",
                     {"wl_compositor", "wl_seat", "zwlr_data_control_manager_v1", "zwp_virtual_keyboard_manager_v1",
                      "zwlr_foreign_toplevel_manager_v1"},
                     true,
                     true,
                     true},
        // GNOME offers none of them to ordinary clients
        ProtocolCase{
            "Gnome", {"wl_compositor", "wl_seat", "xdg_wm_base", "wl_data_device_manager"}, false, false, false},
        // KDE has data-control but no virtual keyboard for clients
        ProtocolCase{"Kde", {"wl_compositor", "wl_seat", "zwlr_data_control_manager_v1"}, true, false, false},
        ProtocolCase{
            "NoSeat", {"zwlr_data_control_manager_v1", "zwp_virtual_keyboard_manager_v1"}, false, false, false}),
    [](const ::testing::TestParamInfo<ProtocolCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(DesktopSessionCompositorTest, NamedByTheDesktopVariableElseByTheCompositorsOwnSocket)
{
    struct Case {
        QList<std::pair<QString, QString>> variables;
        QString expected;
    };
    const QList<Case> cases{
        {{{QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("ubuntu:GNOME")}}, QStringLiteral("GNOME")},
        {{{QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE")},
          {QStringLiteral("SWAYSOCK"), QStringLiteral("/run/sway.sock")}},
         QStringLiteral("KDE")},
        {{{QStringLiteral("SWAYSOCK"), QStringLiteral("/run/sway.sock")}}, QStringLiteral("sway")},
        {{{QStringLiteral("HYPRLAND_INSTANCE_SIGNATURE"), QStringLiteral("abc")}}, QStringLiteral("Hyprland")},
        {{}, QString()},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        for (const auto& [name, value] : c.variables) {
            environment.insert(name, value);
        }
        EXPECT_EQ(DesktopSession::compositorName(environment), c.expected) << c.expected.toStdString();
    }
}

} // namespace
