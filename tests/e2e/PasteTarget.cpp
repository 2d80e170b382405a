// A plain X client with one line edit, standing in for the application a user dictates into.
// Every change of its text is printed as "TEXT:<text>" on its own line.

#include <QApplication>
#include <QLineEdit>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication::setApplicationName(QStringLiteral("paste-target"));
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Voxmere paste target"));
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(edit);
    window.resize(480, 80);

    QTextStream out(stdout);
    QObject::connect(edit, &QLineEdit::textChanged, &window,
                     [&out](const QString& text) { out << "TEXT:" << text << Qt::endl; });
    window.show();
    // Ask for focus once mapped, and again whenever the test asks via stdin-less restarts.
    QTimer::singleShot(100, &window, [&window, edit] {
        window.raise();
        window.activateWindow();
        edit->setFocus();
    });
    out << "READY:" << window.winId() << Qt::endl;
    return QApplication::exec();
}
