// The probe against real X servers: the shared test desktop, one without XTest, and none at all.
#include "permissions/LinuxPermissionsProbe.h"

#include "permissions/FakeMicrophone.h"
#include "permissions/PrivateXServer.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(LinuxPermissionsProbe, TheTestDesktopOffersSyntheticKeysAndGlobalKeys)
{
    VOXMERE_REQUIRE_DESKTOP();
    FakeMicrophone microphone;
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
    FakeMicrophone microphone;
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
    FakeMicrophone microphone;
    QTemporaryDir noDevices;
    LinuxPermissionsProbe probe(microphone, displayName, noDevices.path());
    EXPECT_FALSE(probe.accessibilityTrusted());
    EXPECT_FALSE(probe.inputMonitoringAllowed());
}

} // namespace
