// The history page at a given size (10 000 records unless told):
//   open     a new page made, shown and painted once        floor: the same for an empty history
//   frames   scrolling from the top to the end and back, a wheel step at a time: each step is
//            the scroll and a full repaint of the page, the work of one frame
// Open is measured turn about with its floor until the medians hold still. Prints one JSON object
// (ms) on stdout.
#include "app/DiagnosticLog.h"
#include "history/HistoryIndex.h"
#include "history/HistoryStore.h"
#include "support/SampleHistory.h"
#include "support/Sampling.h"
#include "ui/HistoryCard.h"
#include "ui/HistoryView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {

class SilentLog final : public DiagnosticLog {
public:
    void write(const QString&) override {}
    void system(const QString&) override {}
};

QString writeHistory(const QTemporaryDir& dir, const QString& name, int records)
{
    const QString root = dir.filePath(name);
    QDir().mkpath(root + QStringLiteral("/Recordings"));
    QFile index(root + QStringLiteral("/history.json"));
    if (!index.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "history view bench: cannot write the index\n");
        std::exit(1);
    }
    index.write(HistoryIndex::encode(SampleHistory::entries(records)));
    return root;
}

// Opening as the user does: the page is made, shown at the window's size and drawn.
void openPage(std::optional<HistoryView>& view, HistoryStore& store)
{
    view.emplace(store);
    view->resize(760, 700);
    view->show();
    view->repaint();
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    QApplication app(argc, argv);
    int records = 10000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--records") {
            records = QByteArray(argv[i + 1]).toInt();
        }
    }

    QTemporaryDir dir;
    SilentLog log;
    HistoryStore store(writeHistory(dir, QStringLiteral("full"), records), log);
    HistoryStore empty(writeHistory(dir, QStringLiteral("empty"), 0), log);
    if (store.entries().size() != records) {
        std::fprintf(stderr, "history view bench: the store did not load the index\n");
        return 1;
    }

    std::optional<HistoryView> view;
    std::optional<HistoryView> floorView;
    const auto close = [](std::optional<HistoryView>& page) {
        page.reset();
        // Cards handed back with deleteLater() go now, outside the timed part.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    BenchSampling::Options options;
    options.budgetMs = 30'000;
    const std::vector<std::vector<double>> open = BenchSampling::interleaved(
        {
            {[&] { openPage(view, store); }, [&] { close(view); }},
            {[&] { openPage(floorView, empty); }, [&] { close(floorView); }},
        },
        options);

    // Down to the end a wheel step at a time, and back up.
    openPage(view, store);
    QCoreApplication::processEvents();
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    const int step = 3 * bar->singleStep();
    std::vector<double> frames;
    // The same frames in this thread's CPU time: on a shared machine a frame's wall time also
    // holds the time other processes had the core.
    std::vector<double> frameCpu;
    const auto frame = [&](int value) {
        const double cpuBefore = threadCpuMs();
        QElapsedTimer timer;
        timer.start();
        bar->setValue(value);
        view->repaint();
        frames.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        frameCpu.push_back(threadCpuMs() - cpuBefore);
    };
    int steps = 0;
    while (bar->value() < bar->maximum()) {
        frame(bar->value() + step);
        ++steps;
    }
    while (bar->value() > 0) {
        frame(bar->value() - step);
        ++steps;
    }
    const bool reachedEnd =
        view->cards().isEmpty() == false && view->cards().constFirst()->entry().id == store.entries().constFirst().id;

    const int overBudget =
        static_cast<int>(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16; }));
    const int longestIndex = static_cast<int>(std::max_element(frames.begin(), frames.end()) - frames.begin());
    QJsonObject result{
        {QStringLiteral("records"), records},
        {QStringLiteral("open_ms"), BenchSampling::median(open[0])},
        {QStringLiteral("open_floor_ms"), BenchSampling::median(open[1])},
        {QStringLiteral("open_rounds"), static_cast<int>(open[0].size())},
        {QStringLiteral("scroll_frames"), steps},
        {QStringLiteral("scroll_frame_median_ms"), BenchSampling::median(frames)},
        {QStringLiteral("scroll_frame_max_ms"), BenchSampling::maximum(frames)},
        {QStringLiteral("scroll_frames_over_16ms"), overBudget},
        {QStringLiteral("scroll_longest_frame_index"), longestIndex},
        {QStringLiteral("scroll_frame_cpu_max_ms"), BenchSampling::maximum(frameCpu)},
        {QStringLiteral("scroll_frames_cpu_over_16ms"),
         static_cast<int>(std::count_if(frameCpu.begin(), frameCpu.end(), [](double ms) { return ms > 16; }))},
        {QStringLiteral("scroll_back_at_newest"), reachedEnd},
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
