// Another X client that owns the CLIPBOARD with several formats, as an editor that copied rich
// text would. Usage: clipboard-owner TYPE=TEXT... ; prints "ready" once it owns the selection and
// quits when another client takes it (or after a minute, so it never outlives a broken test).
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    auto* data = new QMimeData;
    for (const QString& argument : app.arguments().mid(1)) {
        const qsizetype split = argument.indexOf(QLatin1Char('='));
        if (split > 0) {
            data->setData(argument.left(split), argument.mid(split + 1).toUtf8());
        }
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [clipboard] {
        if (!clipboard->ownsClipboard()) {
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, &app, [clipboard] {
        std::puts(clipboard->ownsClipboard() ? "ready" : "not owner");
        std::fflush(stdout);
    });
    return app.exec();
}
