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

TEST(PulsePlaybackStreamsTest, MarksTheStreamsThatPlayIntoTheSinkWhoseMonitorWeRecord)
{
    VOXMERE_REQUIRE_DESKTOP();
    // The desktop records "vmic_src", a remap of the null sink vmic's monitor, as the default
    // source: what plays into vmic is the user's voice. Silence, so no other test hears it.
    QTemporaryDir dir;
    const QString silence = dir.filePath(QStringLiteral("silence.wav"));
    ASSERT_TRUE(OtherAudioWorld::run(QStringLiteral("sox"),
                                     {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                      QStringLiteral("-c"), QStringLiteral("2"), silence, QStringLiteral("trim"),
                                      QStringLiteral("0"), QStringLiteral("60")}));
    PrivateSink sink;
    ASSERT_TRUE(sink.isReady());
    PlayingProgram voice;
    PlayingProgram other;
    ASSERT_TRUE(voice.startPaplay(QStringLiteral("vmic"), silence));
    ASSERT_TRUE(other.startPaplay(sink.name(), silence));
    const quint32 voiceIndex = *voice.stream();
    const quint32 otherIndex = *other.stream();

    struct Case {
        const char* what;
        QString chosen;
        bool voiceFeeds;
        bool otherFeeds;
    };
    const Case cases[] = {
        {"the default source, a remap of vmic's monitor", {}, true, false},
        {"the remap chosen by name", QStringLiteral("vmic_src"), true, false},
        {"the other sink's monitor chosen directly", sink.name() + QStringLiteral(".monitor"), false, true},
        // The recorder takes the default in place of a source the server does not have.
        {"a chosen source that is not there", QStringLiteral("voxmere-no-such-source"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PulsePlaybackStreams streams;
        streams.setCaptureSource([&c] { return c.chosen; });
        const std::optional<QList<PlaybackStream>> listed = listStreams(streams);
        const std::optional<PlaybackStream> voiceStream = find(listed, voiceIndex);
        const std::optional<PlaybackStream> otherStream = find(listed, otherIndex);
        ASSERT_TRUE(voiceStream);
        ASSERT_TRUE(otherStream);
        EXPECT_EQ(voiceStream->feedsCapture, c.voiceFeeds);
        EXPECT_EQ(otherStream->feedsCapture, c.otherFeeds);
    }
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
