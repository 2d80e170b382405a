#pragma once

#include "app/MainWindowPresenter.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AppNavigation;

// Brings the one main window forward, optionally on a given sidebar entry. Closing the window only
// hides it; presenting shows the same window again.
class MainWindowController : public QObject, public MainWindowPresenter {
    Q_OBJECT
public:
    MainWindowController(QWidget& window, AppNavigation& navigation, QObject* parent = nullptr);

    void present(AppSection section) override;
    // Without a section the window reopens on whatever entry was selected last.
    void present(std::optional<AppSection> section);

    // Ctrl+H (history), Ctrl+, (settings) and Ctrl+Q (quit) while the window has focus; the tray
    // menu names the same keys.
    void installShortcuts(std::function<void()> quit);

    AppNavigation& navigation() { return m_navigation; }
    QWidget* window() const { return m_window; }

private:
    QPointer<QWidget> m_window;
    AppNavigation& m_navigation;
    std::function<void()> m_quit;
};
