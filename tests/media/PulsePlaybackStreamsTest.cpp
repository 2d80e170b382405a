#include "media/PulsePlaybackStreams.h"

#include "support/OtherAudioWorld.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int boundMs = 10000;

std::optional<QList<PlaybackStream>> listStreams(PulsePlaybackStreams& streams)
{
    bool done = false;
    std::optional<QList<PlaybackStream>> answer;
    streams.list([&](const std::optional<QList<PlaybackStream>>& listed) {
        answer = listed;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, boundMs));
    return answer;
}

std::optional<PlaybackStream> find(const std::optional<QList<PlaybackStream>>& streams, quint32 index)
{
    if (streams) {
        for (const PlaybackStream& stream : *streams) {
            if (stream.index == index) {
                return stream;
            }
        }
    }
    return std::nullopt;
}

bool setVolume(PulsePlaybackStreams& streams, quint32 index, const QList<quint32>& volume)
{
    std::optional<bool> answer;
    streams.setVolume(index, volume, [&](bool ok) { answer = ok; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, boundMs));
    return answer.value_or(false);
}

TEST(PulsePlaybackStreamsTest, ListsAPaplayStreamWithItsProcessAndSetsItsVolume)
{
    VOXMERE_REQUIRE_DESKTOP();
    QTemporaryDir dir;
    PrivateSink sink;
    ASSERT_TRUE(sink.isReady());
    const QString tone = OtherAudioWorld::makeTone(dir);
    ASSERT_FALSE(tone.isEmpty());
    PlayingProgram paplay;
    ASSERT_TRUE(paplay.startPaplay(sink.name(), tone));
    const quint32 index = *paplay.stream();
    ASSERT_TRUE(OtherAudioWorld::setStreamVolumePercent(index, 80));

    // Asked at once: the first request makes the connection and waits for it.
    PulsePlaybackStreams streams;
    const std::optional<PlaybackStream> listed = find(listStreams(streams), index);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->pid, quint32(paplay.pid()));
    EXPECT_EQ(listed->application, QStringLiteral("paplay"));
    EXPECT_FALSE(listed->corked);
    EXPECT_TRUE(listed->volumeWritable);
    EXPECT_EQ(listed->volume, OtherAudioWorld::streamVolume(index));
    ASSERT_EQ(listed->volume.size(), 2);

    ASSERT_TRUE(setVolume(streams, index, {10000, 20000}));
    EXPECT_EQ(OtherAudioWorld::streamVolume(index), (QList<quint32>{10000, 20000}));
    EXPECT_EQ(find(listStreams(streams), index)->volume, (QList<quint32>{10000, 20000}));

    // A stream that ended is refused, not silently taken.
    EXPECT_FALSE(setVolume(streams, 0xfffffff0U, {10000}));
    EXPECT_FALSE(setVolume(streams, index, {}));
}

TEST(PulsePlaybackStreamsTest, AServerThatIsNotThereIsAnsweredWithNothing)
{
    PulsePlaybackStreams streams(QStringLiteral("unix:/nonexistent/voxmere-no-server"));
    streams.setDeadline(std::chrono::milliseconds(500));
    EXPECT_FALSE(listStreams(streams));
    std::optional<bool> answer;
    streams.setVolume(1, {1000}, [&](bool ok) { answer = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, boundMs));
    EXPECT_FALSE(*answer);
}

} // namespace
