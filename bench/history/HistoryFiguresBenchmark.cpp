// The history's figures at a given size (10 000 records unless told), each beside its floor measured
// turn about in the same run:
//   load    a new store reading the index          floor: reading the file and decoding it
//   update  complete() on one record               floor: encoding the same records and writing
//                                                         them atomically, nothing else
// Prints one JSON object of medians (ms) on stdout.
#include "app/DiagnosticLog.h"
#include "history/HistoryIndex.h"
#include "history/HistoryStore.h"
#include "support/SampleHistory.h"
#include "support/Sampling.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

class SilentLog final : public DiagnosticLog {
public:
    void write(const QString&) override {}
    void system(const QString&) override {}
};

// What the store does to write its index, without the store.
void writeAtomically(const QString& path, const QList<InputHistoryEntry>& entries)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        std::abort();
    }
    file.write(HistoryIndex::encode(entries));
    if (!file.commit()) {
        std::abort();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int records = 10000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--records") {
            records = QByteArray(argv[i + 1]).toInt();
        }
    }

    QTemporaryDir dir;
    SilentLog log;
    const QString root = dir.filePath(QStringLiteral("history"));
    QDir().mkpath(root + QStringLiteral("/Recordings"));
    const QString index = root + QStringLiteral("/history.json");
    writeAtomically(index, SampleHistory::entries(records));

    std::optional<HistoryStore> loaded;
    std::optional<QList<InputHistoryEntry>> decoded;
    const std::vector<std::vector<double>> load = BenchSampling::interleaved({
        {[&] { loaded.emplace(root, log); }, [&] { loaded.reset(); }},
        {[&] {
             QFile file(index);
             if (!file.open(QIODevice::ReadOnly)) {
                 std::abort();
             }
             decoded = HistoryIndex::decode(file.readAll());
         },
         [&] { decoded.reset(); }},
    });

    HistoryStore store(root, log);
    if (store.entries().size() != records) {
        std::fprintf(stderr, "history figures: the store did not load the index\n");
        return 1;
    }
    const QUuid id = store.entries().at(records / 2).id;
    // Held apart from the store's own list, which the first update below makes its own.
    const QList<InputHistoryEntry> same = store.entries();
    bool flip = false;
    const auto change = [&] {
        flip = !flip;
        const QString raw = QStringLiteral("嗯明天下午三点开会");
        store.complete(id, raw, flip ? QStringLiteral("明天下午三点开会。") : raw);
    };
    change();
    const QString floorPath = root + QStringLiteral("/floor.json");
    const std::vector<std::vector<double>> update = BenchSampling::interleaved({
        {change, nullptr},
        {[&] { writeAtomically(floorPath, same); }, nullptr},
    });

    QJsonObject result{
        {QStringLiteral("records"), records},
        {QStringLiteral("index_bytes"), static_cast<double>(QFile(index).size())},
        {QStringLiteral("load_ms"), BenchSampling::median(load[0])},
        {QStringLiteral("load_floor_ms"), BenchSampling::median(load[1])},
        {QStringLiteral("load_rounds"), static_cast<int>(load[0].size())},
        {QStringLiteral("update_ms"), BenchSampling::median(update[0])},
        {QStringLiteral("update_floor_ms"), BenchSampling::median(update[1])},
        {QStringLiteral("update_rounds"), static_cast<int>(update[0].size())},
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
