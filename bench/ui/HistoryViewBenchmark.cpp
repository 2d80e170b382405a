// Opening the history page on a heavy month: 3 000 records in the store.
#include "app/DiagnosticLog.h"
#include "history/HistoryIndex.h"
#include "history/HistoryStore.h"
#include "ui/HistoryView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

class SilentLog : public DiagnosticLog {
public:
    void write(const QString&) override {}
    void system(const QString&) override {}
};

void openHistoryView(benchmark::State& state)
{
    // The index is written in one go, the way a month of use leaves it on disk.
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("history"));
    QDir().mkpath(root + QStringLiteral("/Recordings"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<InputHistoryEntry> entries;
    for (int i = 0; i < state.range(0); ++i) {
        InputHistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.createdAt = now.addSecs(-i * 600);
        entry.duration = 4.2;
        if (i % 5 == 0) {
            entry.state = InputHistoryEntry::State::Failed;
            entry.errorMessage = QStringLiteral("豆包语音识别超时，请稍后再试。");
        } else {
            entry.state = InputHistoryEntry::State::Completed;
            entry.rawText = QStringLiteral("嗯那个明天下午三点开会");
            entry.polishedText = QStringLiteral("明天下午三点开会。");
            entry.text = *entry.polishedText;
        }
        // Every third record still has its WAV file.
        if (i % 3 == 0) {
            const QString name = InputHistoryEntry::idText(entry.id) + QStringLiteral(".wav");
            QFile wav(root + QStringLiteral("/Recordings/") + name);
            if (wav.open(QIODevice::WriteOnly)) {
                wav.write(HistoryStore::wavData(QByteArray(64, '\0')));
            }
            entry.audioFileName = name;
        }
        entries.append(entry);
    }
    QFile index(root + QStringLiteral("/history.json"));
    if (index.open(QIODevice::WriteOnly)) {
        index.write(HistoryIndex::encode(entries));
    }
    index.close();
    SilentLog log;
    HistoryStore store(root, log);
    if (store.entries().size() != entries.size()) {
        state.SkipWithError("the store did not load the index");
        return;
    }
    for (auto _ : state) {
        HistoryView view(store);
        view.resize(760, 700);
        view.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(view.cards().size());
    }
}
BENCHMARK(openHistoryView)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
