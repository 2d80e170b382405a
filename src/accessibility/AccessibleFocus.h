#pragma once

#include "app/ActiveWindowClass.h"

#include <QHash>
#include <QString>
#include <optional>

// Which window is in front and whether the widget focused in it is a terminal, folded from what
// the accessibility bus reports (windows that became active or stopped being so, widgets that took
// the focus). It knows nothing of D-Bus: every input is already resolved. A window is in front only
// while the bus said so last; anything else is unknown, never a guess.
class AccessibleFocus {
public:
    // A top-level accessible: the application's bus name and the object's path.
    struct Window {
        QString bus;
        QString path;
        bool operator==(const Window& other) const = default;
    };

    // At most this many windows are remembered with their last focused widget.
    static constexpr qsizetype maxRememberedWindows = 256;
    // Longer application names are cut: they go to the log.
    static constexpr qsizetype maxApplicationName = 120;

    void windowActivated(const Window& window, const QString& application);
    void windowDeactivated(const Window& window);
    // A widget inside window took the focus; terminal: its role is terminal.
    void widgetFocused(const Window& window, bool terminal);
    // The application left the bus (quit or crashed): its windows are gone.
    void applicationGone(const QString& bus);
    void forgetEverything();

    // The window in front; id 0 while none is known. The id is stable for the window's life.
    WindowIdentity identity() const;
    std::optional<Window> activeWindow() const { return m_active; }

    // An application's name as it may reach the log: printable, no spaces, bounded.
    static QString cleanApplicationName(const QString& name);

private:
    static QString key(const Window& window) { return window.bus + QLatin1Char('\n') + window.path; }

    std::optional<Window> m_active;
    QString m_application;
    QHash<QString, bool> m_terminalByWindow;
};
