/*
 * Brings an existing window forward, sets the navigation selection and binds the window's
 * shortcuts. The window is held through a QPointer, so once it has been destroyed the window work
 * is skipped.
 */
#include "ui/MainWindowController.h"

#include "ui/AppNavigation.h"

#include <QKeySequence>
#include <QShortcut>

MainWindowController::MainWindowController(QWidget& window, AppNavigation& navigation, QObject* parent)
    : QObject(parent)
    , m_window(&window)
    , m_navigation(navigation)
{
}

void MainWindowController::present(AppSection section)
{
    present(std::optional<AppSection>(section));
}

void MainWindowController::present(std::optional<AppSection> section)
{
    if (section) {
        // The selection is set even when the window is gone, and otherwise before the window is
        // shown.
        m_navigation.setSelection(section);
    }
    if (m_window == nullptr) {
        return;
    }
    // show() alone would leave a minimised window minimised.
    if (m_window->isMinimized()) {
        m_window->showNormal();
    } else {
        m_window->show();
    }
    m_window->raise();
    m_window->activateWindow();
}

void MainWindowController::installShortcuts(std::function<void()> quit)
{
    if (m_window == nullptr) {
        return;
    }
    m_quit = std::move(quit);
    const auto add = [this](const QKeySequence& keys, auto&& action) {
        // The window owns each shortcut, so they are destroyed together.
        auto* shortcut = new QShortcut(keys, m_window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_H), [this] { m_navigation.setSelection(AppSection::History); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { m_navigation.setSelection(AppSection::Settings); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] {
        // Calling an empty std::function throws, so a missing quit handler is passed over.
        if (m_quit) {
            m_quit();
        }
    });
}
