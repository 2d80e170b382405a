#include "insert/PasteStrategy.h"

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
