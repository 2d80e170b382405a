#include "audio/SoundServerConnection.h"

#include "SoundServerFixtures.h"
#include "audio/AudioRecorder.h"
#include "audio/PulseMicrophonePermission.h"
#include "audio/PulseSourceList.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString lonelyMicrophone = QStringLiteral("voxmere_lone_mic");

bool listsMicrophone(const PulseSourceList& list)
{
    for (const SoundSource& source : list.sources()) {
        if (source.name == lonelyMicrophone) {
            return true;
        }
    }
    return false;
}

// Threads of this process with the given name.
int threadsNamed(const QString& name)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name) {
            ++count;
        }
    }
    return count;
}

// How many of the server's clients are ours.
int ourClients(const SourcelessSoundServer& server)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("-s"), server.address(), QStringLiteral("list"), QStringLiteral("clients")});
    if (!pactl.waitForFinished(10000)) {
        return -1;
    }
    return static_cast<int>(
        QString::fromUtf8(pactl.readAllStandardOutput()).count(QStringLiteral("application.name = \"Voxmere\"")));
}

// The microphone permission, the microphone list and capture share one connection on one thread;
// when the server goes away all three say so, and when it comes back all three work again without
// anyone being rebuilt.
TEST(SoundServerConnectionTest, PermissionListAndCaptureShareOneConnectionThatFollowsTheServer)
{
    VOXMERE_REQUIRE_DESKTOP();
    SourcelessSoundServer server;
    ASSERT_TRUE(server.isReady());
    const QStringList loadMicrophone{QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                     QStringLiteral("source_name=") + lonelyMicrophone};
    ASSERT_TRUE(server.pactl(loadMicrophone));

    SoundServerConnection connection(server.address(), 50ms);
    PulseMicrophonePermission permission(connection, lonelyMicrophone);
    PulseSourceList list(connection);
    AudioRecorder recorder(connection, {.source = lonelyMicrophone});
    ChunkLog chunks;
    recorder.setOnPCMChunk(chunks.receiver());

    EXPECT_TRUE(permission.isAuthorized());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listsMicrophone(list); }, 5000));
    ASSERT_FALSE(startAndWaitForAnswer(recorder));
    EXPECT_TRUE(chunks.waitForBytes(6400, 3s));
    EXPECT_GT(recorder.stop(), 0.0);
    EXPECT_EQ(ourClients(server), 1);
    EXPECT_EQ(threadsNamed(QStringLiteral("Voxmere.Audio")), 1);

    server.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !permission.isAuthorized() && list.sources().isEmpty(); }, 5000));
    EXPECT_EQ(startAndWaitForAnswer(recorder), QStringLiteral("没有找到可用的麦克风。"));

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.pactl(loadMicrophone));
    EXPECT_TRUE(QTest::qWaitFor([&] { return permission.isAuthorized() && listsMicrophone(list); }, 5000));
    ASSERT_FALSE(startAndWaitForAnswer(recorder)) << "capture reconnects on its own";
    EXPECT_TRUE(chunks.waitForBytes(2 * 6400, 3s));
    recorder.stop();
    EXPECT_EQ(ourClients(server), 1);
}

// A server that takes the connection and never answers is given up on at the connect deadline, not
// waited for: the permission answers at once, and the next try comes at the reconnect interval.
TEST(SoundServerConnectionTest, AServerThatNeverAnswersIsGivenUpOnAtTheDeadline)
{
    VOXMERE_REQUIRE_DESKTOP();
    SilentSocket silent;
    ASSERT_TRUE(silent.isReady());
    SoundServerConnection connection(silent.address(), 10s, 100ms);
    const auto before = std::chrono::steady_clock::now();
    PulseMicrophonePermission permission(connection, {}, 5s);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_FALSE(permission.isAuthorized());
    const SoundServerConnection::Lock lock(connection);
    EXPECT_EQ(connection.state(), SoundServerConnection::State::Down);
}

} // namespace
