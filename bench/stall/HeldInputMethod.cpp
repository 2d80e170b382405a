// held-input-method: a stand-in for an fcitx5 that has hung. It owns org.fcitx.Fcitx5 on the
// session bus and takes every method call to every object path without ever answering, so each
// caller waits until its own deadline. Prints "ready" once it owns the name; ends when its
// standard input closes (or after ten minutes, so it never outlives a broken run).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

class HoldsEveryCall final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        // Kept, never answered: the call stays open on the caller's side.
        m_held.append(message);
        return true;
    }

private:
    QList<QDBusMessage> m_held;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("org.fcitx.Fcitx5");
    QDBusConnection bus = QDBusConnection::sessionBus();
    HoldsEveryCall holder;
    if (!bus.isConnected() || !bus.registerVirtualObject(QStringLiteral("/"), &holder, QDBusConnection::SubPath) ||
        !bus.registerService(name)) {
        std::fprintf(stderr, "held-input-method: cannot own %s: %s\n", qPrintable(name),
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(10 * 60 * 1000, &app, &QCoreApplication::quit);
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
