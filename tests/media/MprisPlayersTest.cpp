#include "media/MprisPlayers.h"

#include "support/OtherAudioWorld.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int boundMs = 10000;

struct Listed {
    QList<MediaPlayer> players;
    bool done = false;
    qint64 elapsedMs = 0;
};

Listed listPlayers(MprisPlayers& mpris)
{
    auto listed = std::make_shared<Listed>();
    QElapsedTimer clock;
    clock.start();
    mpris.list([listed](const MediaPlayer& player) { listed->players.append(player); },
               [listed, &clock] {
                   listed->done = true;
                   listed->elapsedMs = clock.elapsed();
               });
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed->done; }, boundMs));
    return *listed;
}

std::optional<MediaPlayer> named(const Listed& listed, const QString& busName)
{
    for (const MediaPlayer& player : listed.players) {
        if (player.busName == busName) {
            return player;
        }
    }
    return std::nullopt;
}

bool command(MprisPlayers& mpris, const MediaPlayer& player, bool pause)
{
    std::optional<bool> answer;
    auto answered = [&answer](bool ok) { answer = ok; };
    pause ? mpris.pause(player, answered) : mpris.play(player, answered);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, boundMs));
    return answer.value_or(false);
}

// A player on a connection of its own that misbehaves in one way: it never answers, answers
// something that is not a playback status, or leaves the bus as soon as it is asked.
class BadPlayer final : public QDBusVirtualObject {
public:
    enum class Kind { Hangs, Garbage, Vanishes };

    BadPlayer(Kind kind, const QString& name)
        : m_kind(kind)
        , m_connectionName(QStringLiteral("bad-player-") + name)
        , m_busName(QStringLiteral("org.mpris.MediaPlayer2.") + name)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
        m_ready = bus.isConnected() && bus.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), this) &&
                  bus.registerService(m_busName);
    }
    ~BadPlayer() override { QDBusConnection::disconnectFromBus(m_connectionName); }

    bool isReady() const { return m_ready; }
    const QString& busName() const { return m_busName; }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        switch (m_kind) {
        case Kind::Hangs:
            return true; // taken, never answered
        case Kind::Garbage: {
            QDBusConnection(connection).send(message.createReply(QVariant::fromValue(QDBusVariant(42))));
            return true;
        }
        case Kind::Vanishes:
            QTimer::singleShot(0, [name = m_connectionName] { QDBusConnection::disconnectFromBus(name); });
            return true;
        }
        return false;
    }

private:
    Kind m_kind;
    QString m_connectionName;
    QString m_busName;
    bool m_ready = false;
};

class MprisPlayersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOXMERE_REQUIRE_DESKTOP();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        ASSERT_TRUE(sink.isReady());
        ASSERT_TRUE(dir.isValid());
        tone = OtherAudioWorld::makeTone(dir);
        ASSERT_FALSE(tone.isEmpty()) << "sox could not make the tone";
    }

    QTemporaryDir dir;
    PrivateSink sink;
    QString tone;
    MprisPlayers mpris{QDBusConnection::sessionBus()};
};

TEST_F(MprisPlayersTest, FindsMpvWithItsStatusAndProcessAndPausesAndPlaysIt)
{
    auto playing = std::make_unique<PlayingProgram>();
    PlayingProgram paused;
    ASSERT_TRUE(playing->startMpv(sink.name(), tone));
    ASSERT_TRUE(paused.startMpv(sink.name(), tone, true));

    const Listed listed = listPlayers(mpris);
    const std::optional<MediaPlayer> first = named(listed, playing->busName());
    const std::optional<MediaPlayer> second = named(listed, paused.busName());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->status, MediaPlayer::Status::Playing);
    EXPECT_EQ(second->status, MediaPlayer::Status::Paused);
    EXPECT_EQ(first->pid, quint32(playing->pid()));
    EXPECT_TRUE(first->owner.startsWith(u':'));

    ASSERT_TRUE(command(mpris, *first, true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return playing->status() == QStringLiteral("Paused"); }, boundMs));
    ASSERT_TRUE(command(mpris, *first, false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return playing->status() == QStringLiteral("Playing"); }, boundMs));

    // A player that quit cannot be commanded, even when another one takes its name.
    playing.reset();
    EXPECT_FALSE(command(mpris, *first, false));
}

TEST_F(MprisPlayersTest, PlayersThatHangAnswerGarbageOrVanishAreLeftOutWithinTheDeadline)
{
    PlayingProgram mpv;
    ASSERT_TRUE(mpv.startMpv(sink.name(), tone));
    BadPlayer hangs(BadPlayer::Kind::Hangs, QStringLiteral("hangs"));
    BadPlayer garbage(BadPlayer::Kind::Garbage, QStringLiteral("garbage"));
    BadPlayer vanishes(BadPlayer::Kind::Vanishes, QStringLiteral("vanishes"));
    ASSERT_TRUE(hangs.isReady() && garbage.isReady() && vanishes.isReady());

    mpris.setDeadline(std::chrono::milliseconds(300));
    const Listed listed = listPlayers(mpris);
    ASSERT_TRUE(listed.done);
    // Bounded by the deadline (twice it, for the listing as a whole), not by the hanging player.
    EXPECT_LT(listed.elapsedMs, 3000);
    ASSERT_TRUE(named(listed, mpv.busName()));
    EXPECT_EQ(named(listed, mpv.busName())->status, MediaPlayer::Status::Playing);
    EXPECT_FALSE(named(listed, hangs.busName()));
    EXPECT_FALSE(named(listed, vanishes.busName()));
    // It answered, but not with a status: listed as unknown, which nothing pauses or plays.
    if (const auto bad = named(listed, garbage.busName())) {
        EXPECT_EQ(bad->status, MediaPlayer::Status::Unknown);
    }

    // A command to a hanging player is answered false at the deadline.
    MediaPlayer stuck{hangs.busName(), QDBusConnection(QStringLiteral("bad-player-hangs")).baseService(), 0,
                      MediaPlayer::Status::Playing};
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(command(mpris, stuck, true));
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(MprisStatusTest, OnlyTheThreeWordsAreAStatus)
{
    EXPECT_EQ(MprisPlayers::statusFrom(QVariant::fromValue(QDBusVariant(QStringLiteral("Playing")))),
              MediaPlayer::Status::Playing);
    EXPECT_EQ(MprisPlayers::statusFrom(QStringLiteral("Paused")), MediaPlayer::Status::Paused);
    EXPECT_EQ(MprisPlayers::statusFrom(QStringLiteral("Stopped")), MediaPlayer::Status::Stopped);
    for (const QVariant& garbage : {QVariant(QStringLiteral("playing")), QVariant(QStringLiteral("Playing ")),
                                    QVariant(1), QVariant(), QVariant::fromValue(QDBusVariant(true))}) {
        EXPECT_EQ(MprisPlayers::statusFrom(garbage), MediaPlayer::Status::Unknown);
    }
}

} // namespace
