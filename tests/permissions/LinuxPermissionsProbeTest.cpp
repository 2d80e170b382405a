// The probe against real X servers: the shared test desktop, one without XTest, and none at all.
#include "permissions/LinuxPermissionsProbe.h"

#include "permissions/PrivateXServer.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeMicrophonePermission.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(LinuxPermissionsProbe, TheTestDesktopOffersSyntheticKeysAndGlobalKeys)
{
    VOXMERE_REQUIRE_DESKTOP();
    FakeMicrophonePermission microphone;
    microphone.authorized = false;
    QTemporaryDir noDevices;
    LinuxPermissionsProbe probe(microphone, {}, noDevices.path());
    EXPECT_TRUE(probe.accessibilityTrusted());
    EXPECT_TRUE(probe.inputMonitoringAllowed());
    EXPECT_FALSE(probe.microphoneAuthorized());
    microphone.authorized = true;
    EXPECT_TRUE(probe.microphoneAuthorized());
}

TEST(LinuxPermissionsProbe, AServerWithoutXTestCannotPaste)
{
    VOXMERE_REQUIRE_DESKTOP();
    PrivateXServer server({QStringLiteral("-extension"), QStringLiteral("XTEST")});
    ASSERT_TRUE(server.isRunning());
    FakeMicrophonePermission microphone;
    QTemporaryDir noDevices;
    LinuxPermissionsProbe probe(microphone, server.displayName(), noDevices.path());
    EXPECT_FALSE(probe.accessibilityTrusted());
    EXPECT_TRUE(probe.inputMonitoringAllowed());
}

TEST(LinuxPermissionsProbe, NoDisplayAndNoReadableKeyboardMeansNothing)
{
    VOXMERE_REQUIRE_DESKTOP();
    QByteArray displayName;
    {
        // A display that existed a moment ago and is gone now.
        PrivateXServer gone;
        ASSERT_TRUE(gone.isRunning());
        displayName = gone.displayName();
    }
    FakeMicrophonePermission microphone;
    QTemporaryDir noDevices;
    LinuxPermissionsProbe probe(microphone, displayName, noDevices.path());
    EXPECT_FALSE(probe.accessibilityTrusted());
    EXPECT_FALSE(probe.inputMonitoringAllowed());
}

// In a Wayland session the X server's XTest is no answer: its keys reach XWayland windows only.
// The paste keys are there exactly when the compositor took a virtual keyboard, whatever XTest
// says; an X11 session keeps asking the X server.
TEST(LinuxPermissionsProbe, AWaylandSessionJudgesPasteKeysByTheVirtualKeyboardNotXTest)
{
    VOXMERE_REQUIRE_DESKTOP();
    PrivateXServer withoutXTest({QStringLiteral("-extension"), QStringLiteral("XTEST")});
    ASSERT_TRUE(withoutXTest.isRunning());
    struct Case {
        const char* name;
        QByteArray display; // "" is the test desktop, which has XTest
        std::optional<bool> waylandPasteKeys;
        bool expected;
    };
    const Case cases[] = {
        {"X11 with XTest", {}, std::nullopt, true},
        {"X11 without XTest", withoutXTest.displayName(), std::nullopt, false},
        {"Wayland with a virtual keyboard, XWayland without XTest", withoutXTest.displayName(), true, true},
        {"Wayland without a virtual keyboard, XWayland with XTest", {}, false, false},
    };
    for (const Case& c : cases) {
        FakeMicrophonePermission microphone;
        QTemporaryDir noDevices;
        LinuxPermissionsProbe probe(microphone, c.display, noDevices.path());
        if (c.waylandPasteKeys) {
            probe.setWaylandPasteKeys([available = *c.waylandPasteKeys] { return available; });
        }
        EXPECT_EQ(probe.accessibilityTrusted(), c.expected) << c.name;
    }
    // The desktop's remote-desktop keyboard arrives once the user allowed it: asked again each time.
    FakeMicrophonePermission microphone;
    QTemporaryDir noDevices;
    LinuxPermissionsProbe probe(microphone, {}, noDevices.path());
    bool granted = false;
    probe.setWaylandPasteKeys([&granted] { return granted; });
    EXPECT_FALSE(probe.accessibilityTrusted());
    granted = true;
    EXPECT_TRUE(probe.accessibilityTrusted());
}

} // namespace
