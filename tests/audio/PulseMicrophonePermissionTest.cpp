#include "audio/PulseMicrophonePermission.h"

#include "SoundServerFixtures.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class PulseMicrophonePermissionTest : public testing::Test {
protected:
    void SetUp() override { VOXMERE_REQUIRE_DESKTOP(); }

    // Asks for access and answers what arrived, and whether it arrived later, on this thread.
    struct Answer {
        bool arrived = false;
        bool granted = false;
        bool beforeReturn = false;
        bool onThisThread = false;
    };
    static Answer request(PulseMicrophonePermission& permission)
    {
        Answer answer;
        bool returned = false;
        permission.requestAccess([&](bool granted) {
            answer.arrived = true;
            answer.granted = granted;
            answer.beforeReturn = !returned;
            answer.onThisThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        returned = true;
        static_cast<void>(QTest::qWaitFor([&] { return answer.arrived; }, 10000));
        return answer;
    }
};

TEST_F(PulseMicrophonePermissionTest, TheDesktopsDefaultInputIsAuthorised)
{
    PulseMicrophonePermission permission;
    EXPECT_TRUE(permission.isAuthorized());
    const Answer answer = request(permission);
    ASSERT_TRUE(answer.arrived);
    EXPECT_TRUE(answer.granted);
    EXPECT_FALSE(answer.beforeReturn) << "the answer comes in a later turn of the event loop";
    EXPECT_TRUE(answer.onThisThread);
}

TEST_F(PulseMicrophonePermissionTest, WithoutAnInputNothingIsAuthorised)
{
    QTemporaryDir dir;
    SourcelessSoundServer sourceless;
    ASSERT_TRUE(sourceless.isReady());
    const QList<CaptureEndpoint> endpoints = {
        {.server = QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-server-here")), .source = {}},
        {.server = sourceless.address(), .source = {}},
        {.server = {}, .source = QStringLiteral("voxmere_no_such_source")},
    };
    for (const CaptureEndpoint& endpoint : endpoints) {
        SCOPED_TRACE((endpoint.server + QLatin1Char(' ') + endpoint.source).toStdString());
        PulseMicrophonePermission permission(endpoint);
        EXPECT_FALSE(permission.isAuthorized());
        const Answer answer = request(permission);
        ASSERT_TRUE(answer.arrived);
        EXPECT_FALSE(answer.granted);
        EXPECT_FALSE(answer.beforeReturn);
    }
}

TEST_F(PulseMicrophonePermissionTest, NoAnswerArrivesAfterThePermissionIsGone)
{
    bool answered = false;
    {
        PulseMicrophonePermission permission;
        permission.requestAccess([&answered](bool) { answered = true; });
    }
    QTest::qWait(50);
    EXPECT_FALSE(answered);
}

// The answer follows the sound server's own events: unplugging the microphone turns it off without
// anyone asking again, and the change is announced on the GUI thread.
TEST_F(PulseMicrophonePermissionTest, AnswerFollowsTheSourceAsTheServerReportsIt)
{
    TestSink microphone(48000, 1);
    ASSERT_TRUE(microphone.isReady());
    PulseMicrophonePermission permission({.server = {}, .source = microphone.sourceName()});
    int changes = 0;
    bool onThisThread = true;
    permission.setChangeHandler([&] {
        ++changes;
        onThisThread = onThisThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    EXPECT_TRUE(permission.isAuthorized());

    ASSERT_TRUE(microphone.remove());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !permission.isAuthorized(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 10000));
    EXPECT_TRUE(onThisThread);
}

} // namespace
