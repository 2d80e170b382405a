#include "UiTestSupport.h"
#include "history/HistoryStore.h"
#include "support/TestEnvironment.h"
#include "ui/HistoryCard.h"
#include "ui/HistoryView.h"
#include "ui/WavPlayer.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(HistoryPlayback, PlayButtonPlaysTheRecordingThroughTheSoundServer)
{
    VOXMERE_REQUIRE_DESKTOP();
    QTemporaryDir dir;
    RecordingDiagnosticLog log;
    HistoryStore store(dir.filePath(QStringLiteral("history")), log);
    // 0.3 s of a 440 Hz tone.
    QByteArray pcm;
    for (int i = 0; i < 4800; ++i) {
        const auto sample = static_cast<qint16>(8000 * std::sin(2 * 3.14159265 * 440 * i / 16000.0));
        pcm.append(static_cast<char>(sample & 0xff));
        pcm.append(static_cast<char>((sample >> 8) & 0xff));
    }
    const QUuid id = store.addRecording(pcm, 0.3, QDateTime::currentDateTimeUtc());
    store.complete(id, QStringLiteral("测试"), QStringLiteral("测试"));

    HistoryView view(store);
    view.cards().first()->playButton()->click();
    ASSERT_NE(view.player(), nullptr);
    QSignalSpy finished(view.player(), &WavPlayer::finished);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));
    // The sound server took the clip's audio, and the stream is let go once it has ended.
    EXPECT_GT(view.player()->playedMicroseconds(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.player()->holdsAudioStream(); }, 5000));
    EXPECT_GT(view.player()->playedMicroseconds(), 0);
    EXPECT_EQ(finished.count(), 1);
}

TEST(HistoryPlayback, UnreadableRecordingIsRefusedQuietly)
{
    VOXMERE_REQUIRE_DESKTOP();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF\x04\0\0\0WAVEgarbage", 20);
    file.close();
    WavPlayer player;
    EXPECT_FALSE(player.play(path));
    EXPECT_FALSE(player.play(dir.filePath(QStringLiteral("missing.wav"))));
    EXPECT_FALSE(player.isPlaying());
}

} // namespace
