/*
 * Exercises HistoryStore through its public calls and compares three views of the result: the
 * entries in memory, the JSON index on disk, and the lines given to a recording log. Tests on the
 * fixture get a temporary folder, a clock that moves only when a test sets it, and helpers that
 * plant or read files beneath the store. A typical test builds a store, changes a record, then
 * builds a second store on the same folder to see what a restart would load. Stores share the
 * fixture's log and clock, so a test clears the log before the step whose lines it counts.
 */
#include "history/HistoryStore.h"

#include "app/Clock.h"
#include "history/HistoryIndex.h"
#include "support/fakes/RecordingDiagnosticLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using State = InputHistoryEntry::State;

// Time stands still unless a test assigns to it, so ages, expiry and the time stamps in file names
// can be compared exactly.
class FixedClock final : public Clock {
public:
    // Tests that check the name of a moved index spell this moment out as 20261216T095000Z, so
    // changing it here means changing them too.
    QDateTime time = QDateTime::fromString(QStringLiteral("2026-12-16T09:50:00Z"), Qt::ISODate);
    QDateTime now() const override { return time; }
};

// A file that cannot be opened and an empty file both give an empty array, so tests that care
// whether a file is there ask QFile::exists instead.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because the ASSERT macros need it. A failed assertion leaves this helper, not the
// test that called it.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// Gives the permission bits together with set-id and sticky bits, so an unexpected special bit
// also fails a comparison. A failed stat gives 0, which matches none of the modes the tests
// expect.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Builds a finished record without an audio file name, for planting in an index. Tests that need a
// file name set it afterwards.
InputHistoryEntry record(const QString& id, const QDateTime& createdAt, const QString& text = QString())
{
    InputHistoryEntry entry;
    entry.id = QUuid::fromString(id);
    entry.createdAt = createdAt;
    entry.duration = 1;
    entry.text = text;
    entry.state = State::Completed;
    return entry;
}

// Lets a write fail part-way, as a full disk would, without needing an unprivileged user.
class FileSizeLimit {
public:
    // The limit is the largest size a single file may grow to, not a total, and it holds for the
    // whole process while this object lives.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit
        // returns an error instead, which is what the store has to handle.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back first and the signal handler second, so there is no moment when the low
    // limit is in force and the signal can end the process.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    // Holds both the soft and the hard limit as found, because setrlimit takes the pair.
    rlimit m_saved{};
    void (*m_previousHandler)(int) = nullptr;
};

// Stores are locals of the test bodies and are destroyed before these members, so the log and
// clock they were given outlive them.
class HistoryStoreTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    RecordingDiagnosticLog m_log;
    FixedClock m_clock;

    // The non-ASCII folder name makes the tests pass such a path through the store's file handling
    // too. Nothing creates the folder here: that is left to the store or to writeIndex.
    QString root() const { return m_dir.filePath(QStringLiteral("voxmere输入法")); }
    QString indexPath() const { return root() + QStringLiteral("/history.json"); }
    QString recordings() const { return root() + QStringLiteral("/Recordings"); }

    // Builds the kind of store that loads in its constructor, so calling it again on the same
    // folder stands for a restart. It does not fail records still being recognised; that takes
    // failInterrupted or ReadOnFirstUse.
    std::unique_ptr<HistoryStore> makeStore() { return std::make_unique<HistoryStore>(root(), m_log, m_clock); }

    // Plants an index before a store exists. Making the recordings folder also makes the root
    // above it, without which the file could not be opened for writing.
    void writeIndex(const QList<InputHistoryEntry>& entries)
    {
        QDir().mkpath(recordings());
        writeFile(indexPath(), HistoryIndex::encode(entries));
    }

    // Parses the file afresh at each call. A missing or malformed index gives an empty array, and
    // looking up its first element then gives an empty object rather than a crash.
    QJsonArray indexOnDisk() const { return QJsonDocument::fromJson(readFile(indexPath())).array(); }

    // Counts back from the fixture's current time, so the result shifts once a test moves the
    // clock.
    QDateTime ago(qint64 seconds) const { return m_clock.time.addSecs(-seconds); }
};

// Follows one record through its normal life: audio first, then the raw transcript, then the final
// text. The raw text has five characters and the final text four, which the log lines must report
// separately.
TEST_F(HistoryStoreTest, RecordsRecognisesAndCompletesADictation)
{
    auto store = makeStore();
    const QUuid id = store->addRecording(QByteArray(3200, '\0'), 0.1, m_clock.time);
    store->setRawTranscript(id, QStringLiteral("测试历史呃"));
    store->complete(id, QStringLiteral("测试历史呃"), QStringLiteral("测试历史"));

    ASSERT_EQ(store->entries().size(), 1);
    const InputHistoryEntry entry = store->entries().first();
    EXPECT_EQ(entry.id, id);
    EXPECT_EQ(entry.text, QStringLiteral("测试历史"));
    EXPECT_EQ(entry.rawText, QStringLiteral("测试历史呃"));
    EXPECT_EQ(entry.polishedText, QStringLiteral("测试历史"));
    EXPECT_EQ(entry.state, State::Completed);
    const std::optional<QString> audio = store->audioURL(entry);
    ASSERT_TRUE(audio.has_value());
    EXPECT_TRUE(readFile(*audio).startsWith("RIFF"));

    const QString idText = InputHistoryEntry::idText(id);
    // Comparing the whole list also proves that building a store on an empty folder logs nothing.
    // The log carries character counts, not the dictated text.
    EXPECT_EQ(
        m_log.lines(),
        (QStringList{
            QStringLiteral("history recording saved id=%1 duration=0.100 audioBytes=3200").arg(idText),
            QStringLiteral("history raw transcript saved id=%1 characters=5").arg(idText),
            QStringLiteral("history recognition completed id=%1 rawCharacters=5 finalCharacters=4").arg(idText)}));

    // What is on disk is what a fresh store reads back.
    auto reopened = makeStore();
    EXPECT_EQ(reopened->entries(), store->entries());
}

// Pins the exact file layout, since a wrong size or field would still leave a file that begins
// correctly.
TEST_F(HistoryStoreTest, WritesTheWavHeaderByteForByte)
{
    auto store = makeStore();
    QByteArray pcm(32000, '\0');
    for (int i = 0; i < pcm.size(); ++i) {
        // Gives neighbouring bytes different values, so swapped, shifted or dropped samples show
        // up in the comparison. Silence would hide them.
        pcm[i] = static_cast<char>(i * 7);
    }
    const QUuid id = store->addRecording(pcm, 1.0, m_clock.time);

    const QByteArray wav = readFile(recordings() + u'/' + InputHistoryEntry::idText(id) + QStringLiteral(".wav"));
    ASSERT_EQ(wav.size(), 32044);
    const QByteArray expectedHeader = QByteArray::fromHex("52494646"
                                                          "247d0000"
                                                          "57415645"
                                                          "666d7420"
                                                          "10000000"
                                                          "0100"
                                                          "0100"
                                                          "803e0000"
                                                          "007d0000"
                                                          "0200"
                                                          "1000"
                                                          "64617461"
                                                          "007d0000");
    EXPECT_EQ(wav.left(44).toHex(), expectedHeader.toHex());
    // The size field leaves out its own four bytes and the four before it: 44 + 32000 - 8 = 32036.
    // The field at offset 40 counts the samples alone.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), 32036u);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), 32000u);
    EXPECT_EQ(wav.mid(44), pcm);
    EXPECT_EQ(m_log.lines().last(), QStringLiteral("history recording saved id=%1 duration=1.000 audioBytes=32000")
                                        .arg(InputHistoryEntry::idText(id)));
    EXPECT_EQ(store->entries().first().audioFileName, InputHistoryEntry::idText(id) + QStringLiteral(".wav"));
}

// An empty recording still makes a record, but no WAV file. Fields without a value are left out of
// the JSON object rather than written as null or an empty string.
TEST_F(HistoryStoreTest, RecordingWithoutAudioHasNoFileAndNoFileName)
{
    auto store = makeStore();
    store->addRecording(QByteArray(), 0.0, m_clock.time);

    EXPECT_TRUE(QDir(recordings()).isEmpty());
    const QJsonObject saved = indexOnDisk().at(0).toObject();
    EXPECT_FALSE(saved.contains(QStringLiteral("audioFileName")));
    EXPECT_FALSE(saved.contains(QStringLiteral("rawText")));
    // A new record stays in this state until complete or fail is called for it.
    EXPECT_EQ(saved.value(QStringLiteral("state")).toString(), QStringLiteral("recognizing"));
    EXPECT_EQ(saved.value(QStringLiteral("text")).toString(), QString());
    EXPECT_FALSE(store->audioURL(store->entries().first()).has_value());
}

// One record gets a raw transcript but neither complete nor fail, which is how an interrupted run
// leaves it. The other is completed and must pass through unchanged.
TEST_F(HistoryStoreTest, RecordsLeftRecognisingByAnEarlierRunBecomeFailedWithTheirAudioAndText)
{
    QUuid cutOff;
    QUuid finished;
    {
        auto earlier = makeStore();
        cutOff = earlier->addRecording(QByteArray(6400, '\1'), 0.2, m_clock.time);
        earlier->setRawTranscript(cutOff, QStringLiteral("说到一半"));
        finished = earlier->addRecording(QByteArray(6400, '\2'), 0.2, m_clock.time);
        earlier->complete(finished, QStringLiteral("完成"), QStringLiteral("完成"));
    } // the program died here

    auto store = makeStore();
    // The return value counts the records changed. Here that is one of two, and the second call
    // finds none because the record is by then Failed.
    EXPECT_EQ(store->failInterrupted(QStringLiteral("程序意外退出，本段录音未识别。")), 1);
    EXPECT_EQ(store->failInterrupted(QStringLiteral("程序意外退出，本段录音未识别。")), 0) << "only once";

    auto reopened = makeStore();
    // Both records have the same creation time, so they are told apart by id and not by position.
    for (const InputHistoryEntry& entry : reopened->entries()) {
        if (entry.id == cutOff) {
            EXPECT_EQ(entry.state, State::Failed);
            EXPECT_EQ(entry.errorMessage, QStringLiteral("程序意外退出，本段录音未识别。"));
            EXPECT_EQ(entry.rawText, QStringLiteral("说到一半"));
            ASSERT_TRUE(reopened->audioURL(entry).has_value());
            // The header adds 44 bytes to the samples, so the file must be 6444 bytes long.
            EXPECT_EQ(readFile(*reopened->audioURL(entry)).size(), 44 + 6400);
        } else {
            EXPECT_EQ(entry.state, State::Completed);
        }
    }
}

// The program reads its history after it listens: nothing is read or written before the first
// call, and that call first fails what an earlier run left, so its own dictation is not taken
// for one.
TEST_F(HistoryStoreTest, ReadOnFirstUseTouchesNothingUntilTheFirstCallAndFailsOnlyWhatAnEarlierRunLeft)
{
    QUuid cutOff;
    {
        auto earlier = makeStore();
        cutOff = earlier->addRecording(QByteArray(6400, '\1'), 0.2, m_clock.time);
        // Expired by the time of the next start.
        const QUuid old = earlier->addRecording(QByteArray(), 1, ago(HistoryStore::retentionSeconds + 5));
        earlier->complete(old, QStringLiteral("旧"), QStringLiteral("旧"));
    }
    // The index now holds two records, the interrupted one and the expired one. The expired one is
    // still there because it was added last and completing a record does not clean up.
    const QByteArray before = readFile(indexPath());
    m_log.clear();

    // The message handed over here is the one interrupted records get when the history is first
    // read.
    HistoryStore store(root(), m_log, m_clock,
                       HistoryStore::ReadOnFirstUse{QStringLiteral("程序意外退出，本段录音未识别。")});
    QSignalSpy changed(&store, &HistoryStore::entriesChanged);
    EXPECT_FALSE(store.isLoaded());
    // An unchanged file and an empty log show that neither the constructor nor isLoaded triggers
    // the reading.
    EXPECT_EQ(readFile(indexPath()), before);
    EXPECT_TRUE(m_log.lines().isEmpty());

    // This call loads two records, fails one, drops the expired one and then adds its own. Were
    // the new record added before the interrupted ones are failed, it would be marked Failed as
    // well.
    const QUuid fresh = store.addRecording(QByteArray(), 1, m_clock.time);
    EXPECT_TRUE(store.isLoaded());
    EXPECT_EQ(changed.count(), 1) << "reading is no change; the new record is";
    EXPECT_TRUE(m_log.lines().contains(QStringLiteral("history interrupted records failed count=1")));
    EXPECT_TRUE(m_log.lines().contains(QStringLiteral("history cleanup removed=1")));

    // Checks the list in memory and the list a new store loads. The two remaining records have
    // equal creation times, so their order after the reload rests on the stable sort.
    for (const auto& seen : {store.entries(), makeStore()->entries()}) {
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen.at(0).id, fresh);
        EXPECT_EQ(seen.at(0).state, State::Recognizing);
        EXPECT_EQ(seen.at(1).id, cutOff);
        EXPECT_EQ(seen.at(1).state, State::Failed);
        EXPECT_EQ(seen.at(1).errorMessage, QStringLiteral("程序意外退出，本段录音未识别。"));
    }
}

// Polished text is stored only when it differs from the raw text in more than its Unicode
// encoding. A missing value therefore means that polishing changed nothing.
TEST_F(HistoryStoreTest, CompleteKeepsPolishedTextOnlyWhenItReallyDiffers)
{
    struct Case {
        QString raw;
        QString final;
        std::optional<QString> polished;
    };
    // Both strings show the same word, once with a single accented letter and once with a letter
    // and a combining accent. They compare unequal as QStrings, so a plain comparison would take
    // the second for polished text.
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    const Case cases[] = {
        {QStringLiteral("你好"), QStringLiteral("你好"), std::nullopt},
        {composed, decomposed, std::nullopt},
        {QStringLiteral("你好呃"), QStringLiteral("你好"), QStringLiteral("你好")},
        {QStringLiteral("Hello"), QStringLiteral("hello"), QStringLiteral("hello")},
    };
    auto store = makeStore();
    for (const Case& c : cases) {
        const QUuid id = store->addRecording(QByteArray(), 1, m_clock.time);
        // Failing the record first gives it an error message, so the check below proves that
        // completing removes it.
        store->fail(id, QStringLiteral("旧错误"), QString());
        store->complete(id, c.raw, c.final);
        const InputHistoryEntry entry = store->entries().first();
        EXPECT_EQ(entry.polishedText, c.polished) << c.final.toStdString();
        // The final text is kept exactly as passed: the decomposed spelling is not normalised on
        // the way in.
        EXPECT_EQ(entry.text, c.final);
        EXPECT_EQ(entry.rawText, c.raw);
        EXPECT_EQ(entry.state, State::Completed);
        EXPECT_FALSE(entry.errorMessage.has_value());
        EXPECT_EQ(indexOnDisk().at(0).toObject().contains(QStringLiteral("polishedText")), c.polished.has_value());
    }
}

// With an empty partial text, the raw transcript becomes the visible text, so the user does not
// lose what was recognised.
TEST_F(HistoryStoreTest, FailKeepsTheRawTranscriptUnlessAPartialTextArrived)
{
    auto store = makeStore();
    const QUuid id = store->addRecording(QByteArray(), 1, m_clock.time);
    store->setRawTranscript(id, QStringLiteral("原始文字"));
    store->fail(id, QStringLiteral("润色失败"), QString());
    InputHistoryEntry entry = store->entries().first();
    EXPECT_EQ(entry.text, QStringLiteral("原始文字"));
    EXPECT_EQ(entry.rawText, QStringLiteral("原始文字"));
    EXPECT_EQ(entry.state, State::Failed);
    EXPECT_EQ(entry.errorMessage, QStringLiteral("润色失败"));

    // A record that has failed can fail again. The newer message and the partial text replace the
    // old ones, while the raw transcript remains.
    store->fail(id, QStringLiteral("识别超时"), QStringLiteral("部分"));
    entry = store->entries().first();
    EXPECT_EQ(entry.text, QStringLiteral("部分"));
    EXPECT_EQ(entry.rawText, QStringLiteral("原始文字"));
    EXPECT_EQ(entry.errorMessage, QStringLiteral("识别超时"));
    EXPECT_EQ(
        m_log.lines().last(),
        QStringLiteral("history recognition failed id=%1 partialCharacters=2").arg(InputHistoryEntry::idText(id)));
    EXPECT_EQ(indexOnDisk().at(0).toObject().value(QStringLiteral("errorMessage")).toString(),
              QStringLiteral("识别超时"));
}

// The service's log id goes with the failure it belongs to: the next failure replaces it, with its
// own or none, and a completed record has none.
TEST_F(HistoryStoreTest, TheServiceLogIDOfAFailureStaysWithThatFailureOnly)
{
    auto store = makeStore();
    const QUuid id = store->addRecording(QByteArray(), 1, m_clock.time);
    store->fail(id, QStringLiteral("并发额度已用完"), QString(), QStringLiteral("20260801120000ABCDEF"));
    EXPECT_EQ(store->entries().first().serviceLogID, QStringLiteral("20260801120000ABCDEF"));
    EXPECT_EQ(indexOnDisk().at(0).toObject().value(QStringLiteral("serviceLogID")).toString(),
              QStringLiteral("20260801120000ABCDEF"));

    // Leaving out the last argument clears the stored id. Keeping it would tie the earlier service
    // request to an unrelated error.
    store->fail(id, QStringLiteral("网络错误"), QString());
    EXPECT_FALSE(store->entries().first().serviceLogID.has_value());

    store->fail(id, QStringLiteral("服务繁忙"), QString(), QStringLiteral("20260801120500FEDCBA"));
    store->complete(id, QStringLiteral("你好"), QStringLiteral("你好"));
    EXPECT_FALSE(store->entries().first().serviceLogID.has_value());
    EXPECT_FALSE(indexOnDisk().at(0).toObject().contains(QStringLiteral("serviceLogID")));
}

// The resource that produced a record's text stays through completion, goes with a later failure
// (the text it named is no longer what the record's recognition gave), and a value that cannot be
// a resource id — a fixed 资源 ID is whatever was typed — is never written.
TEST_F(HistoryStoreTest, TheResourceThatServedStaysWithTheTextItProduced)
{
    auto store = makeStore();
    const QUuid id = store->addRecording(QByteArray(), 1, m_clock.time);
    // Reads the index again at each call, so it sees the latest save. A missing key comes back as
    // undefined, which the checks below tell apart from an empty string.
    const auto onDisk = [this] { return indexOnDisk().at(0).toObject().value(QStringLiteral("recognitionResource")); };

    store->setRawTranscript(id, QStringLiteral("你好"));
    store->setServedBy(id, QStringLiteral("volc.bigasr.sauc.duration"));
    store->complete(id, QStringLiteral("你好"), QStringLiteral("你好。"));
    EXPECT_EQ(store->entries().first().recognitionResource, QStringLiteral("volc.bigasr.sauc.duration"));
    EXPECT_EQ(onDisk().toString(), QStringLiteral("volc.bigasr.sauc.duration"));
    EXPECT_EQ(makeStore()->entries().first().recognitionResource, QStringLiteral("volc.bigasr.sauc.duration"));

    // Three kinds of unusable value: one with a line break and a text-direction control, one of
    // 200 characters, and an empty one.
    for (const QString& bad : {QStringLiteral("volc.bigasr\n\u202e"), QString(200, u'x'), QString()}) {
        // A usable value is set first in each round, so the checks prove that a refused value
        // clears the field and does not merely leave it empty.
        store->setServedBy(id, QStringLiteral("volc.seedasr.sauc.duration"));
        store->setServedBy(id, bad);
        EXPECT_FALSE(store->entries().first().recognitionResource.has_value());
        EXPECT_TRUE(onDisk().isUndefined());
    }

    store->setServedBy(id, QStringLiteral("volc.seedasr.sauc.duration"));
    store->fail(id, QStringLiteral("网络错误"), QString());
    EXPECT_FALSE(store->entries().first().recognitionResource.has_value());
    EXPECT_TRUE(onDisk().isUndefined());
}

// The counts follow what a reader sees as one character, not the UTF-16 units of a QString. The
// joined family takes eight units yet counts as one, and the flag with two letters takes six yet
// counts as three.
TEST_F(HistoryStoreTest, LogLinesCountUserPerceivedCharacters)
{
    struct Case {
        QString text;
        int characters;
    };
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("测试历史呃"), 5},
        {QStringLiteral("e\u0301"), 1},                                    // combining accent
        {QStringLiteral("\U0001F44D\U0001F3FD"), 1},                       // skin-tone modifier
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1}, // joined family
        {QStringLiteral("\U0001F1E8\U0001F1F3ab"), 3},                     // flag and two letters
    };
    auto store = makeStore();
    const QUuid id = store->addRecording(QByteArray(), 1, m_clock.time);
    const QString idText = InputHistoryEntry::idText(id);
    for (const Case& c : cases) {
        m_log.clear();
        // The same text goes through all three calls, as raw transcript, raw text of a completion
        // and partial text of a failure, so the three log lines must agree on its length. The
        // final text stays at one character.
        store->setRawTranscript(id, c.text);
        store->complete(id, c.text, QStringLiteral("好"));
        store->fail(id, QStringLiteral("x"), c.text);
        EXPECT_EQ(m_log.lines(),
                  (QStringList{
                      QStringLiteral("history raw transcript saved id=%1 characters=%2").arg(idText).arg(c.characters),
                      QStringLiteral("history recognition completed id=%1 rawCharacters=%2 finalCharacters=1")
                          .arg(idText)
                          .arg(c.characters),
                      QStringLiteral("history recognition failed id=%1 partialCharacters=%2")
                          .arg(idText)
                          .arg(c.characters)}));
    }
}

// An update can arrive for a record that is no longer in the list. It must then leave no trace in
// memory, in the log, in the signals or on disk.
TEST_F(HistoryStoreTest, UpdatesOfAnUnknownIdChangeNothing)
{
    auto store = makeStore();
    store->addRecording(QByteArray(), 1, m_clock.time);
    const QByteArray before = readFile(indexPath());
    const auto entries = store->entries();
    m_log.clear();
    // With the index gone, any save would create it again, which makes even a save of identical
    // content visible.
    QFile::remove(indexPath());
    QSignalSpy changed(store.get(), &HistoryStore::entriesChanged);

    const QUuid unknown = QUuid::createUuid();
    store->setRawTranscript(unknown, QStringLiteral("a"));
    store->complete(unknown, QStringLiteral("a"), QStringLiteral("b"));
    store->fail(unknown, QStringLiteral("c"), QStringLiteral("d"));

    EXPECT_EQ(store->entries(), entries);
    EXPECT_TRUE(m_log.lines().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(QFile::exists(indexPath())) << "nothing should have been saved";
}

// Each of the four updates must emit the signal exactly once. A second emission or a missing one
// changes the count.
TEST_F(HistoryStoreTest, ViewsAreToldOfEveryChange)
{
    auto store = makeStore();
    QSignalSpy changed(store.get(), &HistoryStore::entriesChanged);
    const QUuid id = store->addRecording(QByteArray(), 1, ago(10));
    store->setRawTranscript(id, QStringLiteral("a"));
    store->complete(id, QStringLiteral("a"), QStringLiteral("a"));
    store->fail(id, QStringLiteral("b"), QString());
    EXPECT_EQ(changed.count(), 4);
    // The record was 10 seconds old at the fixture's time, so here it is 21 seconds past the
    // retention time. Removing it emits one more signal.
    store->cleanupExpired(m_clock.time.addSecs(HistoryStore::retentionSeconds + 11));
    EXPECT_EQ(changed.count(), 5);
    EXPECT_TRUE(store->entries().isEmpty());
}

// The limit is exclusive: a record exactly as old as the retention time stays, and one a single
// second older goes.
TEST_F(HistoryStoreTest, RetentionRemovesOnlyRecordsStrictlyOlderThanThirtyDays)
{
    auto store = makeStore();
    const QUuid keptAtBoundary = store->addRecording(QByteArray(64, 'k'), 1, ago(HistoryStore::retentionSeconds));
    const QUuid fresh = store->addRecording(QByteArray(64, 'f'), 1, m_clock.time);
    // Added last: every new recording cleans up first, which would take it away at once.
    const QUuid expired = store->addRecording(QByteArray(64, 'e'), 1, ago(HistoryStore::retentionSeconds + 1));
    // The path is taken while the record still exists, since afterwards there is no entry left to
    // ask for it. New records go to the front, so the expired one is at index 0.
    const std::optional<QString> expiredAudio = store->audioURL(store->entries().at(0));
    ASSERT_TRUE(expiredAudio.has_value());
    m_log.clear();

    store->cleanupExpired(m_clock.time);

    QList<QUuid> ids;
    for (const InputHistoryEntry& entry : store->entries()) {
        ids.append(entry.id);
    }
    EXPECT_EQ(ids, (QList<QUuid>{fresh, keptAtBoundary}));
    EXPECT_FALSE(QFile::exists(*expiredAudio));
    EXPECT_TRUE(store->audioURL(store->entries().at(1)).has_value());
    EXPECT_EQ(m_log.lines(), QStringList{QStringLiteral("history cleanup removed=1")});
    EXPECT_EQ(indexOnDisk().size(), 2);
    // Searches the raw bytes for the id, so a trace left anywhere in the index would be found, not
    // just one in the list of records.
    EXPECT_FALSE(readFile(indexPath()).contains(InputHistoryEntry::idText(expired).toUtf8()));
}

// Uses a record exactly at the limit, the oldest that may stay. Removing the index beforehand
// turns any needless save into a file that should not exist.
TEST_F(HistoryStoreTest, CleanupWithNothingExpiredNeitherWritesNorLogs)
{
    auto store = makeStore();
    store->addRecording(QByteArray(8, 'a'), 1, ago(HistoryStore::retentionSeconds));
    QFile::remove(indexPath());
    m_log.clear();
    QSignalSpy changed(store.get(), &HistoryStore::entriesChanged);

    store->cleanupExpired(m_clock.time);

    EXPECT_FALSE(QFile::exists(indexPath()));
    EXPECT_TRUE(m_log.lines().isEmpty());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(HistoryStoreTest, ConstructionAndNewRecordingsCleanUpWithTheCurrentTime)
{
    writeIndex({record(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"), ago(HistoryStore::retentionSeconds + 5)),
                record(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000002"), ago(100))});
    auto store = makeStore();
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(m_log.lines(), QStringList{QStringLiteral("history cleanup removed=1")});

    // The older record was left at an age of 100 seconds, so this makes it 100 seconds too old.
    // The store has to ask the clock again at each new recording; a time remembered from
    // construction would keep the record.
    m_clock.time = m_clock.time.addSecs(HistoryStore::retentionSeconds);
    m_log.clear();
    store->addRecording(QByteArray(), 1, m_clock.time);
    ASSERT_EQ(store->entries().size(), 1);
    // The cleanup line comes before the one for the new recording, which shows the order of the
    // two steps.
    EXPECT_EQ(m_log.lines().first(), QStringLiteral("history cleanup removed=1"));
}

// Audio is looked up on disk at each request, so a file removed behind the store's back is
// noticed. The missing file must not stop the record from expiring.
TEST_F(HistoryStoreTest, RecordWhoseAudioWasDeletedByHandHasNoAudioAndStillExpires)
{
    auto store = makeStore();
    store->addRecording(QByteArray(8, 'a'), 1, ago(HistoryStore::retentionSeconds + 1));
    const std::optional<QString> audio = store->audioURL(store->entries().first());
    ASSERT_TRUE(audio.has_value());
    ASSERT_TRUE(QFile::remove(*audio));

    EXPECT_FALSE(store->audioURL(store->entries().first()).has_value());
    store->cleanupExpired(m_clock.time);
    EXPECT_TRUE(store->entries().isEmpty());
}

// The index can be edited by hand, so its file names are input to be checked. The first record has
// expired, and its cleanup is what would delete a file outside the folder.
TEST_F(HistoryStoreTest, FileNamesFromTheIndexNeverReachOutsideTheRecordingsFolder)
{
    const QString outside = m_dir.filePath(QStringLiteral("precious.txt"));
    writeFile(outside, "keep me");
    InputHistoryEntry entry =
        record(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"), ago(HistoryStore::retentionSeconds + 5));
    // From the recordings folder, two steps up lead to the temporary directory, so this name
    // points exactly at the file created above.
    entry.audioFileName = QStringLiteral("../../precious.txt");
    InputHistoryEntry dotDot = record(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000002"), ago(5));
    // The parent folder does exist, so a check for existence alone would accept this name. The
    // record is recent and stays in the list, where audioURL must give nothing for it.
    dotDot.audioFileName = QStringLiteral("..");
    writeIndex({entry, dotDot});

    auto store = makeStore();
    EXPECT_TRUE(QFile::exists(outside));
    ASSERT_EQ(store->entries().size(), 1);
    // The record has already been removed from the store, so the test's own copy is passed.
    // audioURL must refuse the name itself, whether or not the record is listed.
    EXPECT_FALSE(store->audioURL(entry).has_value());
    EXPECT_FALSE(store->audioURL(store->entries().first()).has_value());
}

TEST_F(HistoryStoreTest, NewestFirstAfterLoadingWithAStableSortAndNewRecordsAtTheFront)
{
    const QString a = QStringLiteral("AAAAAAAA-0000-0000-0000-00000000000A");
    const QString b = QStringLiteral("BBBBBBBB-0000-0000-0000-00000000000B");
    const QString c = QStringLiteral("CCCCCCCC-0000-0000-0000-00000000000C");
    // The first and third records are equally old and the middle one is newer. Sorting must give
    // b, a, c: the tie keeps the order of the file, where an unstable sort might give b, c, a.
    writeIndex({record(a, ago(500)), record(b, ago(100)), record(c, ago(500))});

    auto store = makeStore();
    QStringList order;
    for (const InputHistoryEntry& entry : store->entries()) {
        order.append(InputHistoryEntry::idText(entry.id));
    }
    EXPECT_EQ(order, (QStringList{b, a, c}));

    // Adding does not sort. A record dated 1000 seconds back still goes to the front, and only the
    // next load moves it to the end.
    const QUuid older = store->addRecording(QByteArray(), 1, ago(1000));
    EXPECT_EQ(store->entries().first().id, older) << "a new record is shown first until the next load";
    auto reopened = makeStore();
    EXPECT_EQ(reopened->entries().last().id, older);
}

// A heavy user's month and more: every record comes back, newest first, whatever order the file
// had, and one change rewrites all of them.
TEST_F(HistoryStoreTest, TenThousandRecordsComeBackNewestFirstAndOneChangeKeepsThemAll)
{
    constexpr int count = 10000;
    QList<InputHistoryEntry> written;
    written.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Every seventh record out of place, as an index edited by hand might be.
        const int age = i % 7 == 3 ? (count - i) * 200 : i * 200;
        InputHistoryEntry entry = record(QUuid::createUuid().toString(), ago(age), QStringLiteral("第 %1 条").arg(i));
        // No such files are written, so loading must also keep records whose audio is missing.
        entry.audioFileName = InputHistoryEntry::idText(entry.id) + QStringLiteral(".wav");
        written.append(entry);
    }
    writeIndex(written);

    auto store = makeStore();
    const QList<InputHistoryEntry> loaded = store->entries();
    ASSERT_EQ(loaded.size(), count);
    for (qsizetype i = 1; i < loaded.size(); ++i) {
        // Equal times are allowed because the displaced records share ages with others: records 3
        // and 9997 are both 1,999,400 seconds old.
        ASSERT_GE(loaded.at(i - 1).createdAt, loaded.at(i).createdAt) << "at " << i;
    }

    const QUuid changed = loaded.at(count / 2).id;
    store->complete(changed, QStringLiteral("嗯改过"), QStringLiteral("改过。"));
    const QList<InputHistoryEntry> reread = makeStore()->entries();
    ASSERT_EQ(reread.size(), count);
    EXPECT_EQ(reread, store->entries());
    // Completing a record leaves its creation time alone, so it must come back at the same
    // position after the reload.
    EXPECT_EQ(reread.at(count / 2).text, QStringLiteral("改过。"));
    EXPECT_EQ(reread.first(), loaded.first());
    EXPECT_EQ(reread.last(), loaded.last());
}

// Ids are compared as values and written in upper case, but a stored file name is not rebuilt from
// the id. On a case-sensitive file system a rebuilt name would miss the lower-case file here.
TEST_F(HistoryStoreTest, ReadsIdsInEitherCaseAndWritesThemUpperCase)
{
    QDir().mkpath(recordings());
    const QByteArray lower = "[{\"id\":\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\",\"createdAt\":\"2026-12-16T09:00:00Z\","
                             "\"duration\":1,\"text\":\"你好\",\"state\":\"completed\","
                             "\"audioFileName\":\"6ba7b810-9dad-11d1-80b4-00c04fd430c8.wav\"}]";
    writeFile(indexPath(), lower);
    writeFile(recordings() + QStringLiteral("/6ba7b810-9dad-11d1-80b4-00c04fd430c8.wav"), "RIFF");

    auto store = makeStore();
    ASSERT_EQ(store->entries().size(), 1);
    const QUuid id = QUuid::fromString(QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
    EXPECT_EQ(store->entries().first().id, id);
    EXPECT_TRUE(store->audioURL(store->entries().first()).has_value()) << "the stored file name is used as written";

    // Loading alone is not what is checked here: a change makes the store save, and that save
    // writes the id in its upper-case form.
    store->setRawTranscript(id, QStringLiteral("改"));
    EXPECT_EQ(indexOnDisk().at(0).toObject().value(QStringLiteral("id")).toString(),
              QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
}

// A damaged index must cost neither its own bytes nor the recordings it listed. The file is
// renamed with a time stamp, and the store starts with an empty list.
TEST_F(HistoryStoreTest, UnreadableIndexIsMovedAsideAndItsRecordingsSurvive)
{
    QDir().mkpath(recordings());
    // Cut off before the closing brackets, so it is not valid JSON.
    const QByteArray damaged = "[{\"id\":\"6BA7B810-9DAD-11D1-80B4-00C04FD430C8\",\"state\":\"Completed\"";
    writeFile(indexPath(), damaged);
    const QString wav = recordings() + QStringLiteral("/6BA7B810-9DAD-11D1-80B4-00C04FD430C8.wav");
    writeFile(wav, "RIFF-old-recording");

    auto store = makeStore();
    EXPECT_TRUE(store->entries().isEmpty());
    ASSERT_EQ(m_log.lines().size(), 1);
    EXPECT_TRUE(m_log.lines().first().startsWith(QStringLiteral("history index load failed: ")));
    const QString aside = indexPath() + QStringLiteral(".unreadable-20261216T095000Z");
    EXPECT_EQ(readFile(aside), damaged);
    EXPECT_FALSE(QFile::exists(indexPath()));

    store->addRecording(QByteArray(16, 'n'), 1, m_clock.time);
    // Twice the retention time removes the new record, yet the older WAV file must survive.
    // Cleanup works from the records in the list and does not sweep the folder for files without
    // one.
    store->cleanupExpired(m_clock.time.addSecs(HistoryStore::retentionSeconds * 2));
    EXPECT_EQ(readFile(aside), damaged);
    EXPECT_EQ(readFile(wav), "RIFF-old-recording");
    // With its last record gone, the index is written as a valid empty list, which the next start
    // can load.
    EXPECT_TRUE(HistoryIndex::decode(readFile(indexPath())).has_value());

    // A second damaged index in the same second gets its own name; neither is lost.
    writeFile(indexPath(), "garbage");
    auto again = makeStore();
    EXPECT_EQ(readFile(aside), damaged);
    EXPECT_EQ(readFile(aside + QStringLiteral("-2")), "garbage");
}

TEST_F(HistoryStoreTest, IndexThatIsNoFileOrTooLargeIsMovedAsideUnread)
{
    QDir().mkpath(recordings());
    // A FIFO would block the read forever; a huge file would be read whole into memory.
    ASSERT_EQ(::mkfifo(QFile::encodeName(indexPath()).constData(), 0600), 0);
    auto store = makeStore();
    EXPECT_TRUE(store->entries().isEmpty());
    // value(0) gives an empty string when there is no line, so a missing log entry fails the check
    // instead of stopping the program.
    EXPECT_TRUE(m_log.lines().value(0).endsWith(QStringLiteral("not a regular file")))
        << m_log.lines().value(0).toStdString();
    EXPECT_FALSE(QFileInfo::exists(indexPath()));

    QFile huge(indexPath());
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(HistoryStore::maxIndexBytes + 1)); // sparse: costs no disk
    huge.close();
    // The clock has not moved, so the name with this time stamp is already taken by the FIFO and
    // the large file needs another.
    auto again = makeStore();
    EXPECT_TRUE(again->entries().isEmpty());
    EXPECT_TRUE(m_log.lines().last().contains(QStringLiteral("larger than")));
    bool kept = false;
    // QDir::System is needed to list the FIFO as well. The loop looks for the exact size because
    // both moved items match the pattern.
    for (const QFileInfo& aside :
         QDir(root()).entryInfoList({QStringLiteral("history.json.unreadable-*")}, QDir::Files | QDir::System)) {
        kept = kept || aside.size() == HistoryStore::maxIndexBytes + 1;
    }
    EXPECT_TRUE(kept) << "the oversized index is kept beside, not deleted";
}

// The index path is occupied by a folder that is not empty. It must be moved whole, with its
// contents, so that the next save can put a file in its place.
TEST_F(HistoryStoreTest, IndexThatExistsButCannotBeOpenedIsMovedAsideToo)
{
    QDir().mkpath(indexPath()); // a folder where the index should be
    writeFile(indexPath() + QStringLiteral("/inside"), "x");

    auto store = makeStore();
    EXPECT_TRUE(store->entries().isEmpty());
    ASSERT_FALSE(m_log.lines().isEmpty());
    EXPECT_TRUE(m_log.lines().first().startsWith(QStringLiteral("history index load failed: ")));
    EXPECT_EQ(readFile(indexPath() + QStringLiteral(".unreadable-20261216T095000Z/inside")), "x");

    m_log.clear();
    store->addRecording(QByteArray(), 1, m_clock.time);
    EXPECT_EQ(indexOnDisk().size(), 1);
}

// No index is the normal state at a first start, so it is not reported as an error. The folders
// are created at once, before there is anything to store.
TEST_F(HistoryStoreTest, MissingIndexIsAnEmptyHistoryWithoutALogLine)
{
    auto store = makeStore();
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_TRUE(m_log.lines().isEmpty());
    EXPECT_TRUE(QFileInfo(recordings()).isDir());
}

// A failed audio write must not lose the dictation. The record is kept without a file name, so it
// does not point at a file that was never written.
TEST_F(HistoryStoreTest, AudioWriteIntoARemovedFolderKeepsTheRecordWithoutAFileName)
{
    auto store = makeStore();
    ASSERT_TRUE(QDir(recordings()).removeRecursively());

    const QUuid id = store->addRecording(QByteArray(3200, '\0'), 0.1, m_clock.time);

    const QString idText = InputHistoryEntry::idText(id);
    ASSERT_EQ(m_log.lines().size(), 2);
    EXPECT_TRUE(m_log.lines().at(0).startsWith(QStringLiteral("history audio write failed id=%1 error=").arg(idText)))
        << m_log.lines().at(0).toStdString();
    // The byte count is that of the audio handed in, not of what reached the disk.
    EXPECT_EQ(m_log.lines().at(1),
              QStringLiteral("history recording saved id=%1 duration=0.100 audioBytes=3200").arg(idText));
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_FALSE(store->entries().first().audioFileName.has_value());
    EXPECT_FALSE(indexOnDisk().at(0).toObject().contains(QStringLiteral("audioFileName")));
    EXPECT_FALSE(QFileInfo::exists(recordings())) << "the folder is created again only by the next store";
}

TEST_F(HistoryStoreTest, InterruptedWritesLeaveThePreviousFilesWhole)
{
    auto store = makeStore();
    const QUuid id = store->addRecording(QByteArray(), 1, m_clock.time);
    const QByteArray before = readFile(indexPath());
    const auto entriesBefore = store->entries();
    m_log.clear();
    {
        // The saved index fits with 200 bytes to spare. The 4000 characters and the 64 KiB of
        // audio below both exceed that, so the index saves and the audio write all fail.
        FileSizeLimit limit(before.size() + 200);
        store->setRawTranscript(id, QString(4000, u'长'));
        store->addRecording(QByteArray(64 * 1024, 'a'), 2, m_clock.time);
    }
    // The limit has been lifted by the end of the block above, so the checks and the later save
    // run under normal conditions.
    const QStringList lines = m_log.lines();
    // The first call gives a save error and its own line. The second gives an audio error, a save
    // error and its own line, so the line for a change is logged even when writing the index
    // failed.
    ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("history index save failed: ")));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("history raw transcript saved id=")));
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("history audio write failed id=")));
    EXPECT_TRUE(lines.at(3).startsWith(QStringLiteral("history index save failed: ")));
    EXPECT_TRUE(lines.at(4).startsWith(QStringLiteral("history recording saved id=")));
    EXPECT_EQ(readFile(indexPath()), before);
    // Hidden files are listed too, so a temporary file left by the broken save would be found.
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("history.json")});
    EXPECT_TRUE(QDir(recordings()).isEmpty()) << "no partial WAV file";
    EXPECT_EQ(store->entries().size(), 2) << "memory keeps the change";
    EXPECT_EQ(store->entries().at(1).rawText, QString(4000, u'长'));

    // The next successful save writes the whole list again.
    store->fail(id, QStringLiteral("x"), QString());
    EXPECT_EQ(makeStore()->entries().size(), 2);
}

TEST_F(HistoryStoreTest, FoldersAndFilesAreTheOwnersAlone)
{
    // With the mask at zero nothing is taken away from the requested modes, so the checks see what
    // the store itself asks for. The mask belongs to the whole process and is put back before the
    // checks.
    const mode_t savedMask = ::umask(0);
    auto store = makeStore();
    const QUuid id = store->addRecording(QByteArray(100, 'a'), 1, m_clock.time);
    ::umask(savedMask);

    EXPECT_EQ(modeOf(root()), 0700u);
    EXPECT_EQ(modeOf(recordings()), 0700u);
    EXPECT_EQ(modeOf(indexPath()), 0600u);
    EXPECT_EQ(modeOf(*store->audioURL(store->entries().first())), 0600u);

    // An index left readable by an older build is tightened on the next save.
    ::chmod(QFile::encodeName(indexPath()).constData(), 0644);
    ::chmod(QFile::encodeName(recordings()).constData(), 0755);
    // Building a store tightens the folder, while the index keeps its mode until it is next
    // written. The test therefore makes a change before checking the file.
    auto reopened = makeStore();
    EXPECT_EQ(modeOf(recordings()), 0700u);
    reopened->setRawTranscript(id, QStringLiteral("a"));
    EXPECT_EQ(modeOf(indexPath()), 0600u);
}

// JSON has no form for infinity, and an invalid date has no text to write. The store replaces them
// with a duration of 0 and the clock's time before saving, because an index that fails to load is
// set aside as a whole.
TEST_F(HistoryStoreTest, DatesAndDurationsTheIndexCannotHoldDoNotSpoilIt)
{
    auto store = makeStore();
    store->addRecording(QByteArray(), std::numeric_limits<double>::infinity(), QDateTime());
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(store->entries().first().createdAt, m_clock.time);
    EXPECT_EQ(store->entries().first().duration, 0.0);
    auto reopened = makeStore();
    EXPECT_EQ(reopened->entries().size(), 1);
    EXPECT_TRUE(m_log.lines().filter(QStringLiteral("load failed")).isEmpty());
}

// Works without the fixture because it needs the constructor that picks its own root. The variable
// points to a temporary folder while that store is built, so the real history of whoever runs the
// test is not touched.
TEST(HistoryStoreDefaultRootTest, IsTheFolderInTheXdgDataHome)
{
    QTemporaryDir dataHome;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    const QString rootPath = HistoryStore::defaultRootPath();
    RecordingDiagnosticLog log;
    HistoryStore store(log);
    const QString storeRoot = store.rootPath();
    // A null array means the variable was not set at all. Writing it back as an empty value would
    // leave the process in a different state than before.
    if (saved.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", saved);
    }
    EXPECT_EQ(rootPath, dataHome.path() + QStringLiteral("/voxmere输入法"));
    EXPECT_EQ(storeRoot, rootPath);
    EXPECT_TRUE(QFileInfo(rootPath + QStringLiteral("/Recordings")).isDir());
}

} // namespace
