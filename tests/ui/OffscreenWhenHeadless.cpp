#include <QByteArray>
#include <QtGlobal>

namespace {

// Widget behaviour does not need a screen; without a display the tests draw off screen. Inside
// the headless desktop they run on its X server like everything else.
const bool chosePlatform = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    return true;
}();

} // namespace
