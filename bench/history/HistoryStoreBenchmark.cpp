// The history rewrites its whole index on every change. These measure one change and one load at
// several sizes beside the floor: encoding the same list and writing it atomically, nothing else.
#include "app/DiagnosticLog.h"
#include "history/HistoryIndex.h"
#include "history/HistoryStore.h"

#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Times writes and reads of the history index at 100 to 10 000 records. Fixture puts a generated
// index in a temporary directory; the store benchmarks open a HistoryStore on that directory,
// while the floor benchmarks encode and write, or read and decode, the same entries without a
// store. The encode, parse and decode benchmarks work in memory and show how much of those times
// is JSON work. This log drops its messages, so logging adds no output cost.
class SilentLog final : public DiagnosticLog {
public:
    void write(const QString&) override {}
    void system(const QString&) override {}
};

// A heavy month of realistic records: a sentence or two each, raw and polished, with audio.
QList<InputHistoryEntry> sampleEntries(int count)
{
    const QString raw =
        QStringLiteral("嗯那个我们明天下午三点在会议室讨论一下声笺输入法的发布计划，然后呃顺便把测试报告也过一遍。");
    const QString polished =
        QStringLiteral("我们明天下午三点在会议室讨论声笺输入法的发布计划，顺便把测试报告也过一遍。");
    const QDateTime newest = QDateTime::currentDateTimeUtc().addSecs(-60);
    QList<InputHistoryEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        InputHistoryEntry entry;
        entry.id = QUuid::createUuid();
        // The oldest of 10 000 lies 9999 * 240 = 2 399 760 s before the newest, about 27.8 days.
        entry.createdAt = newest.addSecs(-i * 240); // even 10 000 records stay inside the 30 days
        entry.duration = 6.4 + (i % 10) * 0.37;
        entry.rawText = raw;
        entry.polishedText = polished;
        entry.text = polished;
        entry.state = InputHistoryEntry::State::Completed;
        // Only the name is filled in; no WAV file is created for these entries.
        entry.audioFileName = InputHistoryEntry::idText(entry.id) + QStringLiteral(".wav");
        entries.append(entry);
    }
    return entries;
}

// Member order matters: root is derived from dir, so dir must be constructed first. It is also
// destroyed last, which removes the directory after everything else is gone. Benchmarks declare
// their store after the fixture, so log outlives it.
struct Fixture {
    QTemporaryDir dir;
    SilentLog log;
    QString root;
    QList<InputHistoryEntry> entries;

    explicit Fixture(int count)
        : root(dir.filePath(QStringLiteral("history")))
        , entries(sampleEntries(count))
    {
        // QSaveFile does not create missing directories, so this must come before writeIndex; it
        // creates root along the way.
        QDir().mkpath(root + QStringLiteral("/Recordings"));
        writeIndex(root + QStringLiteral("/history.json"), entries);
    }

    // Writes to a temporary file that replaces the target on commit. A failed open or commit
    // aborts the run, so a failed write never counts as a fast one.
    static void writeIndex(const QString& path, const QList<InputHistoryEntry>& list)
    {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::abort();
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(HistoryIndex::encode(list));
        // commit also fails if an earlier write did, which is why the result of write is not
        // checked separately.
        if (!file.commit()) {
            std::abort();
        }
    }
};

void BM_Floor_EncodeAndWriteAtomically(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    const QString path = fixture.root + QStringLiteral("/floor.json");
    for (auto _ : state) {
        // A file of its own leaves history.json as the fixture wrote it.
        Fixture::writeIndex(path, fixture.entries);
    }
    state.counters["bytes"] = static_cast<double>(HistoryIndex::encode(fixture.entries).size());
}

// One change: complete() on an existing record, which rewrites the index once.
void BM_Store_OneUpdate(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    HistoryStore store(fixture.root, fixture.log);
    const QUuid id = fixture.entries.at(fixture.entries.size() / 2).id;
    bool flip = false;
    for (auto _ : state) {
        // Alternates the polished text so that each call really changes the record.
        flip = !flip;
        store.complete(id, QStringLiteral("原始"), flip ? QStringLiteral("整理") : QStringLiteral("原始"));
    }
}

// What one dictation costs: addRecording (a 2 s WAV and one index write) + complete (one more).
void BM_Store_AddRecordingAndComplete(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    HistoryStore store(fixture.root, fixture.log);
    // 64 000 bytes are 2 s at 32 000 bytes per second (16 kHz, mono, 16 bit), matching the 2.0
    // passed below.
    const QByteArray pcm(64000, '\0');
    for (auto _ : state) {
        const QUuid id = store.addRecording(pcm, 2.0, QDateTime::currentDateTimeUtc());
        store.complete(id, QStringLiteral("原始文字"), QStringLiteral("整理后的文字"));
    }
}

void BM_EncodeOnly(benchmark::State& state)
{
    const QList<InputHistoryEntry> entries = sampleEntries(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(HistoryIndex::encode(entries));
    }
}

void BM_ParseOnly(benchmark::State& state)
{
    const QByteArray data = HistoryIndex::encode(sampleEntries(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        // Builds only the JSON document; the time BM_DecodeOnly takes beyond this goes into making
        // entries from it.
        benchmark::DoNotOptimize(QJsonDocument::fromJson(data));
    }
}

void BM_DecodeOnly(benchmark::State& state)
{
    const QByteArray data = HistoryIndex::encode(sampleEntries(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(HistoryIndex::decode(data));
    }
}

void BM_Store_Load(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Constructed and destroyed in every iteration, so each one loads the index afresh and the
        // teardown is timed too.
        HistoryStore store(fixture.root, fixture.log);
        benchmark::DoNotOptimize(store.entries().size());
    }
}

void BM_Floor_ReadAndDecode(benchmark::State& state)
{
    Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QFile file(fixture.root + QStringLiteral("/history.json"));
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(HistoryIndex::decode(file.readAll()));
    }
}

// Starts with an arrow because it continues the pointer BENCHMARK yields; further calls such as
// Iterations can follow it.
#define VOXMERE_SIZES ->Arg(100)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Floor_EncodeAndWriteAtomically) VOXMERE_SIZES;
BENCHMARK(BM_Store_OneUpdate) VOXMERE_SIZES;
BENCHMARK(BM_EncodeOnly) VOXMERE_SIZES;
BENCHMARK(BM_ParseOnly) VOXMERE_SIZES;
BENCHMARK(BM_DecodeOnly) VOXMERE_SIZES;
// A fixed number of rounds so the store does not grow far past its starting size.
BENCHMARK(BM_Store_AddRecordingAndComplete) VOXMERE_SIZES->Iterations(30);
BENCHMARK(BM_Floor_ReadAndDecode) VOXMERE_SIZES;
BENCHMARK(BM_Store_Load) VOXMERE_SIZES;

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
