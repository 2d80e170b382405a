// Starts the way Voxmere starts (its Qt platform choice, no platform forced from outside) and shows
// the overlay card while another window has the focus. Prints "PLATFORM:<name>", then
// "SHOWN:<x>,<y>,<width>,<height>,<screen width>" once the card is up in its recording and
// transcribing phases; runs until ended.

#include "app/OverlayPhase.h"
#include "ui/OverlayController.h"
#include "wayland/DesktopSession.h"

#include <QApplication>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[])
{
    PreferredQtPlatform platform;
    QApplication app(argc, argv);
    platform.restore();
    QTextStream out(stdout);
    out << "PLATFORM:" << QGuiApplication::platformName() << Qt::endl;

    OverlayController overlay;
    overlay.show(OverlayPhase::recording());
    QTimer::singleShot(300, &overlay, [&overlay, &out] {
        overlay.show(OverlayPhase::transcribing(QStringLiteral("你好，世界")));
        QTimer::singleShot(300, &overlay, [&overlay, &out] {
            const QWidget* panel = overlay.panel();
            const QRect card = panel->frameGeometry();
            out << "SHOWN:" << card.x() << ',' << card.y() << ',' << card.width() << ',' << card.height() << ','
                << panel->screen()->availableGeometry().width() << Qt::endl;
        });
    });
    return QApplication::exec();
}
