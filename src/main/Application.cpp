#include "main/Application.h"

#include "config/SettingsFile.h"
#include "main/MainWindowFrame.h"
#include "permissions/Permissions.h"
#include "portal/PortalRemoteDesktopKeys.h"
#include "ui/HotkeySourcesSection.h"
#include "ui/MainAppView.h"
#include "ui/MainWindowController.h"
#include "ui/TrayIcon.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QUrl>

namespace {

// In a Wayland session the portals are used (global shortcuts, paste keys): tell them who we are
// before the first call. Answers whether they are to be used.
bool registerWithPortals(const DesktopSession& session)
{
    if (session.isWayland()) {
        Portal::registerHostApp(QDBusConnection::sessionBus(), QGuiApplication::desktopFileName());
    }
    return session.isWayland();
}

} // namespace

Application::Application(QObject* parent)
    : QObject(parent)
    , m_settings(SettingsFile::open(SettingsFile::defaultPath()))
    , m_config(*m_settings, m_keychain)
    , m_rememberedDialects(*m_settings)
    , m_recognizer(m_log)
    , m_retryRecognizer(m_log)
    , m_history(m_log)
    , m_vocabulary(*m_settings, m_log)
    , m_recordingRetry(RetryComponents{m_retryRecognizer, m_polisher, m_polishRule, m_vocabulary, m_history, m_history,
                                       m_config, m_log, DoubaoPolishClient::chatCompletionsEndpoint})
    , m_hotkey(m_config.hotkey(), m_log)
    , m_portalHotkey(QDBusConnection::sessionBus(), m_log, registerWithPortals(DesktopSession::current()))
    , m_hotkeySources({&m_hotkey, &m_controlHotkey, &m_portalHotkey})
    , m_insertion(DesktopSession::current(), m_log,
                  [this]() -> std::unique_ptr<KeystrokePoster> {
                      auto keys =
                          std::make_unique<PortalRemoteDesktopKeys>(QDBusConnection::sessionBus(), *m_settings, m_log);
                      keys->start();
                      return keys;
                  })
    , m_inserter(m_insertion.clipboard(), m_insertion.keystrokes(), m_insertion.activeWindow(), m_log)
    , m_choosingInserter(m_inputMethod, m_inserter, m_insertion.clipboard(), m_insertion.activeWindow(), m_log)
    , m_permissions(m_microphone)
    , m_autostart(XdgAutostart::defaultConfigHome(), QCoreApplication::applicationFilePath())
    , m_navigation(*m_settings)
    , m_coordinator(CoordinatorComponents{m_config, m_recorder, m_recognizer, m_polisher, m_polishRule,
                                          m_choosingInserter, m_history, m_vocabulary, m_overlay, m_hotkeySources,
                                          m_microphone, m_trayStatus, m_log, m_clock,
                                          DoubaoPolishClient::chatCompletionsEndpoint})
    , m_lifecycle(LifecycleComponents{m_config, *m_settings, m_hotkeySources, m_permissions, m_overlay, m_clock,
                                      [this](const QDateTime& now) { m_history.cleanupExpired(now); }})
    , m_control(m_controlHotkey,
                ControlCommands::Actions{[this] { showMainWindow(); }, [this] { m_coordinator.pasteLast(); }})
    , m_controlBus(m_control)
{
    connect(&m_coordinator, &AppCoordinator::stateChanged, &m_control, &ControlCommands::setState);
    m_recognizer.setDialectMemory(&m_rememberedDialects);
    m_retryRecognizer.setDialectMemory(&m_rememberedDialects);
    // Only one Voxmere runs, so a record still being recognised was left by a run that died.
    m_history.failInterrupted(QStringLiteral("程序意外退出，本段录音未识别。"));
    wireMicrophoneChoice();
    if (DesktopSession::current().isWayland()) {
        // The insertion services chose once; their description is fixed for the run.
        m_permissions.setWaylandPasteKeys(
            m_insertion.describe().split(QLatin1Char(' ')).contains(QStringLiteral("keys=virtual-keyboard")));
    }
    m_inserter.setRestoreClipboard(m_config.restoreClipboard());
    connect(&m_config, &AppConfig::restoreClipboardChanged, this,
            [this] { m_inserter.setRestoreClipboard(m_config.restoreClipboard()); });
}

void Application::wireMicrophoneChoice()
{
    // The choice is read at every recording, so a pick takes effect from the next press on.
    m_recorder.setSourceChoice([this] { return m_config.microphoneSource(); });
    // Told on the capture thread while recording: the status line is the GUI thread's.
    m_recorder.setOnNotice([this](const QString& text) {
        QMetaObject::invokeMethod(
            this, [this, text] { m_coordinator.noteCaptureNotice(text); }, Qt::QueuedConnection);
    });
    connect(&m_soundSources, &PulseSourceList::sourcesChanged, this, [this] {
        QList<MicrophoneSources::Source> choices;
        for (const SoundSource& source : m_soundSources.sources()) {
            choices.append({source.name, source.description});
        }
        m_microphoneChoices.setSources(choices);
    });
}

Application::~Application()
{
    shutdown();
}

void Application::start(AppLifecycle::StartMode mode)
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
                // The answer is on the settings page: show it there.
                self->m_lifecycle.requestPermissions();
                self->m_lifecycle.present(AppSection::Settings);
            }
        },
        guarded(&Application::quit),
        [self] {
            if (self) {
                self->m_coordinator.pasteLast();
            }
        },
    });
    m_trayStatus.setTray(m_tray.get());
    m_tray->setHotkeyUsage(HotkeyChoices::usage(m_config.hotkey()));

    buildMainWindow();
    m_coordinator.setMainWindow(m_windowController.get());
    m_lifecycle.setMainWindow(m_windowController.get());
    m_lifecycle.start(mode);
    m_log.write(hotkeySources().logLine());

    if (const QString why = m_controlBus.registerOn(QDBusConnection::sessionBus()); !why.isEmpty()) {
        m_log.write(QStringLiteral("control bus service unavailable: ") + why);
    }
}

HotkeySources Application::hotkeySources() const
{
    HotkeySources sources;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const DesktopSession session = DesktopSession::detect(environment);
    switch (session.kind) {
    case DesktopSession::Kind::X11:
        sources.session = HotkeySources::Session::X11;
        break;
    case DesktopSession::Kind::Wayland:
        sources.session = HotkeySources::Session::Wayland;
        sources.compositor = HotkeySources::compositorName(environment);
        break;
    case DesktopSession::Kind::Unknown:
        break;
    }
    sources.keyboardGrab = m_hotkey.desktopKeysActive();
    sources.keyboardDevices = m_hotkey.keyboardDevicesActive();
    // Served by the single-instance socket from the moment this instance runs.
    sources.controlCommands = true;
    // Bound once the desktop's consent has come back; until then (or refused) it hears nothing.
    sources.portal = m_portalHotkey.state() == PortalGlobalShortcutsSource::State::Bound;
    return sources;
}

QByteArray Application::controlAnswer(ControlCommand command)
{
    m_log.write(QStringLiteral("control command ") + QString::fromLatin1(ControlProtocol::word(command)));
    return m_control.answer(command);
}

void Application::buildMainWindow()
{
    QPointer<Application> self(this);
    SettingsActions actions;
    actions.onSave = [self] {
        if (!self) {
            return false;
        }
        const bool saved = self->m_lifecycle.saveSettings();
        self->m_log.write(self->hotkeySources().logLine());
        // The shortcut in use changes with a save, not while the picker is being turned.
        if (saved && self->m_tray) {
            self->m_tray->setHotkeyUsage(HotkeyChoices::usage(self->m_config.hotkey()));
        }
        return saved;
    };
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
    actions.hotkeySources = [self] { return self ? self->hotkeySources() : HotkeySources{}; };
    actions.onOpenControlCommandsHelp = [] {
        QUrl page = Permissions::helpPageUrl(Permissions::HelpPage::InputMonitoring);
        page.setFragment(QStringLiteral("control-commands"));
        QDesktopServices::openUrl(page);
    };
    actions.autostart = &m_autostart;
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

    actions.microphones = &m_microphoneChoices;

    m_window = std::make_unique<MainWindowFrame>(*m_settings);
    auto* view = new MainAppView(
        m_navigation, MainAppView::Models{m_config, m_history, m_vocabulary, m_permissions, &m_recordingRetry}, actions,
        m_window.get());
    m_microphone.setChangeHandler([view = QPointer<MainAppView>(view)] {
        if (view) {
            view->refreshPermissions();
        }
    });
    m_window->setContent(view);
    m_window->setCloseHint([self] {
        if (!self || !self->m_tray || !QSystemTrayIcon::isSystemTrayAvailable() ||
            !QSystemTrayIcon::supportsMessages()) {
            return false;
        }
        self->m_tray->trayIcon()->showMessage(
            QStringLiteral("声笺输入法仍在运行"),
            QStringLiteral(
                "主窗口已关闭，快捷键照常可用。点按托盘图标可重新打开主界面；在托盘菜单中选择“退出”才会完全退出。"),
            QSystemTrayIcon::Information, 8000);
        return true;
    });
    m_windowController = std::make_unique<MainWindowController>(*m_window, m_navigation);
    m_windowController->installShortcuts([self] {
        if (self) {
            self->quit();
        }
    });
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
    if (m_window) {
        m_window->saveSizeNow();
    }
    m_controlBus.unregister();
    m_hotkeySources.stop();
    // Stops capture and closes the session of a dictation in flight; idle components hold nothing.
    m_coordinator.shutdown();
    // A retry in flight leaves its record as it was.
    m_recordingRetry.cancelAll();
}

void Application::showMainWindow()
{
    if (m_windowController) {
        m_windowController->present(std::optional<AppSection>());
    }
}
