// Final transcript -> paste keystroke with the real inserter: the clipboard of this process, the
// active window's class and Ctrl+V through XTest into a focused line edit. The figure is the time
// from insert() to the window receiving the V key; the floor is the paste delay timer alone,
// measured the same way in the same run. Prints one JSON object.
#include "app/DiagnosticLog.h"
#include "insert/QtClipboardWriter.h"
#include "insert/TextInserter.h"
#include "insert/X11ActiveWindowClass.h"
#include "insert/XTestKeystrokePoster.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

class SilentLog : public DiagnosticLog {
public:
    void write(const QString&) override {}
    void system(const QString&) override {}
};

// Notes when the line edit sees the paste key, and ends the wait for it at once.
class KeyWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_V &&
            (static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier)) {
            arrivedNs = clock.nsecsElapsed();
            loop.quit();
        }
        return QObject::eventFilter(watched, event);
    }
    QElapsedTimer clock;
    qint64 arrivedNs = -1;
    QEventLoop loop;
};

// A real event loop, woken by what it waits for: QTest::qWaitFor sleeps 10 ms between looks,
// which would be counted as paste latency.
void runUntil(QEventLoop& loop, std::chrono::milliseconds limit)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(limit);
    loop.exec();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    constexpr std::chrono::milliseconds delay{60};
    constexpr int rounds = 15;

    QLineEdit edit;
    edit.resize(300, 40);
    edit.show();
    edit.activateWindow();
    if (!QTest::qWaitForWindowActive(&edit, 5000)) {
        std::fprintf(stderr, "paste bench: the window did not get the focus\n");
        return 1;
    }
    KeyWatch watch;
    watch.clock.start();
    edit.installEventFilter(&watch);

    QtClipboardWriter clipboard;
    XTestKeystrokePoster keystrokes;
    X11ActiveWindowClass activeWindow;
    SilentLog log;
    TextInserter inserter(clipboard, keystrokes, activeWindow, log, PasteDelays{delay, delay});

    QList<double> figures;
    QList<double> floors;
    QList<double> insertCalls;
    for (int i = 0; i < rounds; ++i) {
        // Floor: the delay's own timer.
        QElapsedTimer timer;
        QEventLoop timerLoop;
        timer.start();
        QTimer::singleShot(delay, &timerLoop, &QEventLoop::quit);
        runUntil(timerLoop, std::chrono::milliseconds(5000));
        floors.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);

        edit.clear();
        watch.arrivedNs = -1;
        const qint64 start = watch.clock.nsecsElapsed();
        inserter.insert(QStringLiteral("第%1句话。").arg(i), false, {});
        insertCalls.append(static_cast<double>(watch.clock.nsecsElapsed() - start) / 1e6);
        runUntil(watch.loop, std::chrono::milliseconds(5000));
        if (watch.arrivedNs < 0) {
            std::fprintf(stderr, "paste bench: no paste key arrived\n");
            return 1;
        }
        figures.append(static_cast<double>(watch.arrivedNs - start) / 1e6);
        QTest::qWait(50);
    }

    QJsonObject result{
        {QStringLiteral("rounds"), rounds},
        {QStringLiteral("delay_ms"), static_cast<double>(delay.count())},
        {QStringLiteral("transcript_to_paste_ms"), median(figures)},
        {QStringLiteral("delay_timer_ms"), median(floors)},
        {QStringLiteral("insert_call_ms"), median(insertCalls)},
        {QStringLiteral("x_connections_opened"), keystrokes.connectionsOpened()},
    };
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
