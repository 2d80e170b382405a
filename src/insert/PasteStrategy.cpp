#include "insert/PasteStrategy.h"

#include "app/ActiveWindowClass.h"

#include <QStringList>

namespace {

bool isTerminalClass(const QString& windowClass)
{
    static const QStringList terminals{QStringLiteral("gnome-terminal"),
                                       QStringLiteral("gnome-terminal-server"),
                                       QStringLiteral("org.gnome.terminal"),
                                       QStringLiteral("org.gnome.console"),
                                       QStringLiteral("kgx"),
                                       QStringLiteral("konsole"),
                                       QStringLiteral("xfce4-terminal"),
                                       QStringLiteral("tilix"),
                                       QStringLiteral("com.gexperts.tilix"),
                                       QStringLiteral("terminator"),
                                       QStringLiteral("kitty"),
                                       QStringLiteral("alacritty"),
                                       QStringLiteral("foot"),
                                       QStringLiteral("footclient"),
                                       QStringLiteral("wezterm"),
                                       QStringLiteral("org.wezfurlong.wezterm"),
                                       QStringLiteral("mate-terminal"),
                                       QStringLiteral("lxterminal"),
                                       QStringLiteral("qterminal"),
                                       QStringLiteral("terminology"),
                                       QStringLiteral("guake"),
                                       QStringLiteral("tilda"),
                                       QStringLiteral("sakura"),
                                       QStringLiteral("st"),
                                       QStringLiteral("st-256color"),
                                       QStringLiteral("termite"),
                                       QStringLiteral("ptyxis"),
                                       QStringLiteral("org.gnome.ptyxis"),
                                       QStringLiteral("yakuake"),
                                       QStringLiteral("deepin-terminal"),
                                       QStringLiteral("io.elementary.terminal")};
    return terminals.contains(windowClass, Qt::CaseInsensitive);
}

} // namespace

QString PasteStrategy::name() const
{
    // Fixed log values; "command-v" keeps the macOS name of the paste shortcut for log readers.
    switch (kind) {
    case Kind::RemoteDesktop:
        return QStringLiteral("todesk-explicit-command-v");
    case Kind::Terminal:
        return QStringLiteral("terminal-control-shift-v");
    case Kind::Local:
        break;
    }
    return QStringLiteral("local-command-v");
}

QString PasteStrategy::clipboardText(const QString& text) const
{
    if (kind != Kind::Terminal) {
        return text;
    }
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        switch (c) {
        case u'\r':
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
                ++i; // CR LF is one line break
            }
            result.append(QLatin1Char(' '));
            break;
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\u0085':
        case u'\u2028':
        case u'\u2029':
            result.append(QLatin1Char(' '));
            break;
        default:
            result.append(QChar(c));
        }
    }
    return result;
}

PasteStrategy PasteStrategy::forWindowClass(const QString& windowClass)
{
    if (windowClass == QLatin1String("ToDesk")) {
        return {Kind::RemoteDesktop};
    }
    if (isTerminalClass(windowClass)) {
        return {Kind::Terminal};
    }
    return {Kind::Local};
}

PasteStrategy PasteStrategy::forWindow(const WindowIdentity& window)
{
    const PasteStrategy byClass = forWindowClass(window.windowClass);
    if (byClass.kind == Kind::Local && window.focusInTerminal) {
        return {Kind::Terminal};
    }
    return byClass;
}
