#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("voxmere"));
    QApplication::setApplicationDisplayName(QStringLiteral("声笺输入法"));
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}
