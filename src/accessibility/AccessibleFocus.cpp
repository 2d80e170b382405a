#include "accessibility/AccessibleFocus.h"

#include <QCryptographicHash>

void AccessibleFocus::windowActivated(const Window& window, const QString& application)
{
    m_active = window;
    m_application = cleanApplicationName(application);
}

void AccessibleFocus::windowDeactivated(const Window& window)
{
    // Events of different applications arrive in any order: the old window's "inactive" may come
    // after the new one's "active".
    if (m_active == window) {
        m_active.reset();
        m_application.clear();
    }
}

void AccessibleFocus::widgetFocused(const Window& window, bool terminal)
{
    if (m_terminalByWindow.size() >= maxRememberedWindows && !m_terminalByWindow.contains(key(window))) {
        m_terminalByWindow.clear();
    }
    m_terminalByWindow.insert(key(window), terminal);
}

void AccessibleFocus::applicationGone(const QString& bus)
{
    for (auto it = m_terminalByWindow.begin(); it != m_terminalByWindow.end();) {
        it = it.key().startsWith(bus + QLatin1Char('\n')) ? m_terminalByWindow.erase(it) : std::next(it);
    }
    if (m_active && m_active->bus == bus) {
        m_active.reset();
        m_application.clear();
    }
}

void AccessibleFocus::forgetEverything()
{
    m_active.reset();
    m_application.clear();
    m_terminalByWindow.clear();
}

WindowIdentity AccessibleFocus::identity() const
{
    if (!m_active) {
        return {};
    }
    // Bus names are unique for a connection's life and never reused, so the pair names one window.
    const QByteArray digest = QCryptographicHash::hash(key(*m_active).toUtf8(), QCryptographicHash::Sha1);
    quint64 id = 0;
    for (int i = 0; i < 8; ++i) {
        id = (id << 8) | static_cast<uchar>(digest.at(i));
    }
    return {id == 0 ? 1 : id, m_application, m_terminalByWindow.value(key(*m_active), false)};
}

QString AccessibleFocus::cleanApplicationName(const QString& name)
{
    QString result;
    for (const QChar c : name.left(4 * maxApplicationName)) {
        if (c.isPrint() && !c.isSpace() && !c.isSurrogate()) {
            result.append(c);
        }
    }
    return result.left(maxApplicationName);
}
