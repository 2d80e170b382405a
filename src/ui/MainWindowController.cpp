#include "ui/MainWindowController.h"

#include "ui/AppNavigation.h"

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
        m_navigation.setSelection(section);
    }
    if (m_window == nullptr) {
        return;
    }
    if (m_window->isMinimized()) {
        m_window->showNormal();
    } else {
        m_window->show();
    }
    m_window->raise();
    m_window->activateWindow();
}
