/*
 * Checks the record of what was paused or lowered, and the file that keeps it between runs. The
 * first tests take a record through encode() and decode() and feed decode() input it must refuse.
 * The last one goes through HeldAudioFile and looks at permissions, replacement and what happens
 * when something other than a regular file has the name. A read reports through two values, the
 * record and an error, so that no file at all can be told from a file that was refused.
 */
#include "app/HeldAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two players and one stream with two channels. The volumes differ per channel and between before
// and lowered, so a mixed-up order would not compare equal. The lowered values are a fifth,
// rounded: 65536 gives 13107 and 32768 gives 6554.
HeldAudio sample()
{
    HeldAudio held;
    held.players = {{QStringLiteral("org.mpris.MediaPlayer2.mpv"), QStringLiteral(":1.42")},
                    {QStringLiteral("org.mpris.MediaPlayer2.vlc.instance123"), QStringLiteral(":1.7")}};
    held.streams = {{12, 4321, QStringLiteral("paplay"), {65536, 32768}, {13107, 6554}}};
    return held;
}

TEST(HeldAudioTest, ARecordReadsBackAsWritten)
{
    const HeldAudio held = sample();
    EXPECT_EQ(HeldAudio::decode(held.encode()), held);
    // An empty record is valid and must come back as a record, not as a refusal.
    EXPECT_EQ(HeldAudio::decode(HeldAudio().encode()), HeldAudio());
}

TEST(HeldAudioTest, AnythingButARecordWeCouldHaveWrittenIsRefused)
{
    // Beyond broken JSON, the rows cover a wrong version, missing or extra keys, names outside the
    // MPRIS prefix or with nothing or odd characters after it, an owner that is not a unique bus
    // name (those begin with a colon), repeated players or indexes, channel lists that are empty
    // or differ in length, negative or fractional indexes, and control characters. The volume
    // 4294967295 fits in a quint32 and is still refused, so the accepted range is narrower than
    // the type.
    const char* records[] = {
        "",
        "[]",
        "not json",
        R"({"version":2,"players":[],"streams":[]})",
        R"({"version":1,"players":[]})",
        R"({"version":1,"players":[],"streams":[],"extra":1})",
        R"({"version":1,"players":[{"name":"org.freedesktop.Notifications","owner":":1.2"}],"streams":[]})",
        R"({"version":1,"players":[{"name":"org.mpris.MediaPlayer2.","owner":":1.2"}],"streams":[]})",
        R"({"version":1,"players":[{"name":"org.mpris.MediaPlayer2.a;rm -rf","owner":":1.2"}],"streams":[]})",
        R"({"version":1,"players":[{"name":"org.mpris.MediaPlayer2.mpv","owner":"org.mpris.MediaPlayer2.mpv"}],"streams":[]})",
        R"({"version":1,"players":[{"name":"org.mpris.MediaPlayer2.mpv","owner":":1.2"},{"name":"org.mpris.MediaPlayer2.mpv","owner":":1.2"}],"streams":[]})",
        R"({"version":1,"players":[],"streams":[{"index":1,"pid":2,"application":"a","before":[1,2],"lowered":[1]}]})",
        R"({"version":1,"players":[],"streams":[{"index":1,"pid":2,"application":"a","before":[],"lowered":[]}]})",
        R"({"version":1,"players":[],"streams":[{"index":-1,"pid":2,"application":"a","before":[1],"lowered":[1]}]})",
        R"({"version":1,"players":[],"streams":[{"index":1.5,"pid":2,"application":"a","before":[1],"lowered":[1]}]})",
        R"({"version":1,"players":[],"streams":[{"index":1,"pid":2,"application":"a","before":[4294967295],"lowered":[1]}]})",
        R"({"version":1,"players":[],"streams":[{"index":1,"pid":2,"application":"a\u001b[31m","before":[1],"lowered":[1]}]})",
        R"({"version":1,"players":[],"streams":[{"index":1,"pid":2,"application":"a","before":[1],"lowered":[1]},{"index":1,"pid":3,"application":"b","before":[1],"lowered":[1]}]})",
    };
    for (const char* record : records) {
        EXPECT_FALSE(HeldAudio::decode(QByteArray(record))) << record;
    }
    // Too many of anything, and too big, whatever is inside.
    HeldAudio many;
    // The <= makes one stream more than maxStreams. Each has its own index, so the count is what
    // gets the record refused, not a duplicate.
    for (int i = 0; i <= HeldAudio::maxStreams; ++i) {
        many.streams.append({quint32(i), 1, QStringLiteral("a"), {1}, {1}});
    }
    EXPECT_FALSE(HeldAudio::decode(many.encode()));
    EXPECT_FALSE(HeldAudio::decode(QByteArray(HeldAudio::maxFileBytes + 1, ' ')));
}

TEST(HeldAudioTest, TheFileIsPrivateReplacedWholeAndNeverFollowsALink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The directory sub does not exist yet; write() has to create it.
    const HeldAudioFile file(dir.filePath(QStringLiteral("sub/held.json")));
    // No file is the normal case after a clean end: no record, and no error either.
    EXPECT_FALSE(file.read().held);
    EXPECT_TRUE(file.read().error.isEmpty());
    ASSERT_TRUE(file.write(sample()));
    // In Qt's permission bits 0x0077 covers group and others, so no access may be left for either.
    EXPECT_EQ(QFileInfo(file.path()).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(file.read().held, sample());
    file.remove();
    EXPECT_FALSE(QFile::exists(file.path()));

    // A link planted under the name is not read through, and writing replaces the link itself.
    const QString target = dir.filePath(QStringLiteral("target"));
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The target holds a valid record, so the failed read below is due to the link and not to the
    // content.
    out.write(sample().encode());
    out.close();
    ASSERT_TRUE(QFile::link(target, file.path()));
    EXPECT_FALSE(file.read().held);
    EXPECT_FALSE(file.read().error.isEmpty());
    // An empty record encodes to a different size than the sample. Had the write gone through the
    // link, the size check on the target would show it.
    ASSERT_TRUE(file.write(HeldAudio()));
    EXPECT_FALSE(QFileInfo(file.path()).isSymLink());
    EXPECT_EQ(QFile(target).size(), sample().encode().size());

    // A FIFO does not hold up the read.
    file.remove();
    // mkfifo() fails if the name is taken, hence the removal before it. Nobody opens the FIFO for
    // writing, so an ordinary blocking open for reading would wait here without end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file.path()).constData(), 0600), 0);
    EXPECT_FALSE(file.read().error.isEmpty());
}

} // namespace
