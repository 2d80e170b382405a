#include "audio/PulseMicrophonePermission.h"

#include "SoundServerFixtures.h"
#include "support/TestEnvironment.h"

#include <QProcess>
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
    SoundServerConnection connection;
    PulseMicrophonePermission permission(connection);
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
    struct Place {
        QString server;
        QString source;
    };
    const QList<Place> places = {
        {QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-server-here")), {}},
        {sourceless.address(), {}},
        {{}, QStringLiteral("voxmere_no_such_source")},
    };
    for (const Place& place : places) {
        SCOPED_TRACE((place.server + QLatin1Char(' ') + place.source).toStdString());
        SoundServerConnection connection(place.server);
        PulseMicrophonePermission permission(connection, place.source);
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
    SoundServerConnection connection;
    {
        PulseMicrophonePermission permission(connection);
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
    SoundServerConnection connection;
    PulseMicrophonePermission permission(connection, microphone.sourceName());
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

// Every hotkey press asks; the answer must cost the sound server nothing. On a server of its own
// with one microphone, the server's own event feed shows the permission's one connection and, for
// two hundred questions, no record stream and no further connection.
TEST_F(PulseMicrophonePermissionTest, QuestionsOpenNothingOnTheSoundServer)
{
    SourcelessSoundServer server;
    ASSERT_TRUE(server.isReady());
    const auto pactl = [&server](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), server.address()} + arguments);
        return process.waitForFinished(10000) && process.exitCode() == 0;
    };
    ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                       QStringLiteral("sink_name=voxmere_private")}));

    QProcess events;
    events.start(QStringLiteral("pactl"), {QStringLiteral("-s"), server.address(), QStringLiteral("subscribe")});
    ASSERT_TRUE(events.waitForStarted(5000));
    QString seen;
    const auto waitForEvent = [&](const QString& text, int timeoutMs = 10000) {
        return QTest::qWaitFor(
            [&] {
                seen += QString::fromUtf8(events.readAllStandardOutput());
                return seen.contains(text);
            },
            timeoutMs);
    };
    // The feed is live once it reports a change made after it started. pactl subscribes a moment
    // after it has started, so a change made in between goes unreported: change it until one is.
    bool live = false;
    bool muted = false;
    const auto toggleMute = [&] {
        muted = !muted;
        return pactl({QStringLiteral("set-sink-mute"), QStringLiteral("voxmere_private"),
                      muted ? QStringLiteral("1") : QStringLiteral("0")});
    };
    for (int attempt = 0; attempt < 20 && !live; ++attempt) {
        ASSERT_TRUE(toggleMute());
        live = waitForEvent(QStringLiteral("'change' on sink"), 500);
    }
    ASSERT_TRUE(live);
    seen.clear();

    SoundServerConnection connection(server.address());
    PulseMicrophonePermission permission(connection, QStringLiteral("voxmere_private.monitor"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("'new' on client")));
    // Its first answer arrives with the server's reply to its first query; asking reads memory only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return permission.isAuthorized(); }, 10000));
    seen.clear();
    int authorised = 0;
    for (int press = 0; press < 200; ++press) {
        authorised += permission.isAuthorized() ? 1 : 0;
    }
    EXPECT_EQ(authorised, 200);
    // A change after the questions marks the end of what they could have caused.
    ASSERT_TRUE(toggleMute());
    ASSERT_TRUE(waitForEvent(QStringLiteral("'change' on sink")));
    EXPECT_FALSE(seen.contains(QStringLiteral("source-output"))) << seen.toStdString();
    EXPECT_EQ(seen.count(QStringLiteral("'new' on client")), 1) << "only the marker's own pactl";
    events.kill();
    events.waitForFinished(5000);
}

} // namespace
