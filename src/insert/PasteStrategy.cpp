#include "insert/PasteStrategy.h"

#include "app/ActiveWindowClass.h"
#include "app/AppRules.h"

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

PasteStrategy PasteStrategy::forRule(const AppRule& rule, const WindowIdentity& window)
{
    if (rule.pasteKeys == AppRule::PasteKeys::CtrlShiftV) {
        return {Kind::Terminal};
    }
    if (rule.remoteDesktop) {
        return {Kind::RemoteDesktop};
    }
    if (rule.pasteKeys == AppRule::PasteKeys::Auto && window.focusInTerminal) {
        return {Kind::Terminal};
    }
    return {Kind::Local};
}

PasteStrategy PasteStrategy::forWindowClass(const QString& windowClass)
{
    WindowIdentity window;
    window.windowClass = windowClass;
    return forWindow(window);
}

PasteStrategy PasteStrategy::forWindow(const WindowIdentity& window)
{
    return forRule(AppRules::defaults().ruleFor(window.windowClass), window);
}
