#include "main/Application.h"

#include "config/SettingsFile.h"
#include "main/MainWindowFrame.h"
#include "permissions/Permissions.h"
#include "ui/MainAppView.h"
#include "ui/MainWindowController.h"
#include "ui/TrayIcon.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>

Application::Application(QObject* parent)
    : QObject(parent)
    , m_settings(SettingsFile::open(SettingsFile::defaultPath()))
    , m_config(*m_settings, m_keychain)
    , m_recognizer(m_log)
    , m_history(m_log)
    , m_vocabulary(*m_settings, m_log)
    , m_hotkey(m_config.hotkey(), m_log)
    , m_insertion(DesktopSession::current(), m_log)
    , m_inserter(m_insertion.clipboard(), m_insertion.keystrokes(), m_insertion.activeWindow(), m_log)
    , m_choosingInserter(m_inputMethod, m_inserter, m_insertion.clipboard(), m_insertion.activeWindow(), m_log)
    , m_permissions(m_microphone)
    , m_navigation(*m_settings)
    , m_coordinator(CoordinatorComponents{
          m_config, m_recorder, m_recognizer, m_polisher, m_polishRule, m_choosingInserter, m_history, m_vocabulary,
          m_overlay, m_hotkey, m_microphone, m_trayStatus, m_log, m_clock, DoubaoPolishClient::chatCompletionsEndpoint})
    , m_lifecycle(LifecycleComponents{m_config, *m_settings, m_hotkey, m_permissions, m_overlay, m_clock,
                                      [this](const QDateTime& now) { m_history.cleanupExpired(now); }})
{
    // Only one Voxmere runs, so a record still being recognised was left by a run that died.
    m_history.failInterrupted(QStringLiteral("程序意外退出，本段录音未识别。"));
}

Application::~Application()
{
    shutdown();
}

void Application::start()
{
    QPointer<Application> self(this);
    const auto guarded = [self](void (Application::*action)()) {
        return [self, action] {
            if (self) {
                (self->*action)();
            }
        };
    };
    const auto presentSection = [self](AppSection section) {
        return [self, section] {
            if (self) {
                self->m_lifecycle.present(section);
            }
        };
    };
    m_tray = std::make_unique<TrayIcon>(TrayIcon::Actions{
        guarded(&Application::showMainWindow),
        presentSection(AppSection::History),
        presentSection(AppSection::Vocabulary),
        presentSection(AppSection::Settings),
        [self] {
            if (self) {
                self->m_lifecycle.requestPermissions();
            }
        },
        guarded(&Application::quit),
    });
    m_trayStatus.setTray(m_tray.get());

    buildMainWindow();
    m_coordinator.setMainWindow(m_windowController.get());
    m_lifecycle.setMainWindow(m_windowController.get());
    m_lifecycle.start();
}

void Application::buildMainWindow()
{
    QPointer<Application> self(this);
    SettingsActions actions;
    actions.onSave = [self] { return self ? self->m_lifecycle.saveSettings() : false; };
    actions.onTry = [self] {
        if (self) {
            self->m_lifecycle.showTryHint();
        }
    };
    actions.onRequestPermissions = [self] {
        if (self) {
            self->m_lifecycle.requestPermissions();
        }
    };
    actions.onOpenInputMonitoringHelp = [] {
        QDesktopServices::openUrl(Permissions::helpPageUrl(Permissions::HelpPage::InputMonitoring));
    };
    actions.onOpenAccessibilityHelp = [] {
        QDesktopServices::openUrl(Permissions::helpPageUrl(Permissions::HelpPage::Accessibility));
    };
    actions.inputMethodStatus = [self]() -> InputMethodStatus {
        if (!self) {
            return {};
        }
        switch (self->m_inputMethod.availability()) {
        case InputMethodPath::Availability::Ready:
            return {true, QStringLiteral("已可用"), {}};
        case InputMethodPath::Availability::AddonMissing:
            return {false, QStringLiteral("未启用"),
                    QStringLiteral("fcitx5 正在运行，但尚未加载声笺插件：安装后请重启 fcitx5（fcitx5 -r）。")};
        case InputMethodPath::Availability::NotRunning:
            break;
        }
        return {false, QStringLiteral("未检测到 fcitx5"), QStringLiteral("文字将通过剪贴板粘贴。")};
    };

    m_window = std::make_unique<MainWindowFrame>(*m_settings);
    auto* view = new MainAppView(m_navigation, MainAppView::Models{m_config, m_history, m_vocabulary, m_permissions},
                                 actions, m_window.get());
    m_microphone.setChangeHandler([view = QPointer<MainAppView>(view)] {
        if (view) {
            view->refreshPermissions();
        }
    });
    m_window->setContent(view);
    m_windowController = std::make_unique<MainWindowController>(*m_window, m_navigation);
}

void Application::quit()
{
    shutdown();
    // exit() rather than quit(): quit() first asks every window to close, and the main window's
    // close only hides it, which Qt takes as a refusal to quit.
    QCoreApplication::exit(0);
}

void Application::shutdown()
{
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    m_log.write(QStringLiteral("program quitting"));
    m_hotkey.stop();
    // Stops capture and closes the session of a dictation in flight; idle components hold nothing.
    m_coordinator.shutdown();
}

void Application::showMainWindow()
{
    if (m_windowController) {
        m_windowController->present(std::optional<AppSection>());
    }
}
