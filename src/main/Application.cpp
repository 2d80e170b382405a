#include "main/Application.h"

#include "app/CompositeHotkeySource.h"
#include "app/HotkeyConflicts.h"
#include "app/RecognitionResources.h"
#include "config/SettingsFile.h"
#include "insert/InputMethodInserter.h"
#include "main/IdleMemory.h"
#include "main/MainWindowFrame.h"
#include "main/PasteKeysConsent.h"
#include "permissions/Permissions.h"
#include "portal/PortalRemoteDesktopKeys.h"
#include "ui/HotkeySourcesSection.h"
#include "ui/MainAppView.h"
#include "ui/MainWindowController.h"
#include "ui/TrayIcon.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

namespace {

// Opens a help page in the desktop's browser; answers what the user should hear when that is not
// possible (Qt only says so on stderr).
std::optional<QString> openHelpPage(Permissions::HelpPage page)
{
    const QUrl url = Permissions::helpPageUrl(page);
    if (url.isEmpty()) {
        return QStringLiteral("无法写出说明页：缓存文件夹不可写。");
    }
    if (QDesktopServices::openUrl(url)) {
        return std::nullopt;
    }
    return QStringLiteral("没有找到可以打开说明页的程序（浏览器）。说明页在：") + url.toLocalFile();
}

} // namespace

Application::Application(const DesktopSession& session, QObject* parent, HeldBack::Delays delays)
    : QObject(parent)
    , m_settings(SettingsFile::open(SettingsFile::defaultPath()))
    , m_config(*m_settings, m_keychain)
    , m_rememberedDialects(*m_settings)
    , m_rememberedResources(*m_settings)
    , m_microphone(m_soundServer)
    , m_soundSources(m_soundServer)
    , m_recognizer(m_log)
    , m_retryRecognizer(m_log)
    , m_checkRecognizer(m_log)
    , m_connectionCheck(m_checkRecognizer)
    , m_recorder(m_soundServer)
    , m_textSettings(*m_settings)
    , m_appRules(*m_settings)
    , m_textShaper(
          m_scriptConverter, [this] { return m_textSettings.outputScript(); }, m_log)
    // Only one Voxmere runs, so a record still being recognised was left by a run that died. The
    // index is read when first needed (a dictation, the history page), not at start-up.
    , m_history(m_log, HistoryStore::ReadOnFirstUse{QStringLiteral("程序意外退出，本段录音未识别。")})
    , m_vocabulary(*m_settings, m_log)
    , m_recordingRetry(RetryComponents{m_retryRecognizer, m_polisher, m_polishRule, m_vocabulary, m_history, m_history,
                                       m_config, m_log, DoubaoPolishClient::chatCompletionsEndpoint, &m_textShaper})
    , m_desktop(session, m_log, DesktopBackends::Hotkeys{},
                [this](const DesktopCapabilities& desktop) -> std::unique_ptr<KeystrokePoster> {
                    PortalRemoteDesktopKeys::Policy policy;
                    policy.asksEverySession =
                        desktop.pasteKeysQuestion == DesktopCapabilities::PasteKeysQuestion::GnomeEverySession;
                    policy.warmUpKey = desktop.pasteKeysLoseFirstKey;
                    auto keys = std::make_unique<PortalRemoteDesktopKeys>(QDBusConnection::sessionBus(), *m_settings,
                                                                          m_log, policy);
                    // Asked for at start-up or from the settings page, where the user expects it.
                    m_remoteDesktopKeys = keys.get();
                    return keys;
                },
                delays.accessibilityEvents)
    , m_pressTarget(m_desktop.activeWindow(), m_ownFocus)
    , m_inserter(m_desktop.clipboard(), m_desktop.keystrokes(), m_pressTarget, m_log)
    , m_choosingInserter(m_desktop.inputMethod(), m_inserter, m_desktop.clipboard(), m_desktop.activeWindow(), m_log)
    , m_permissions(m_microphone)
    , m_autostart(XdgAutostart::defaultConfigHome(), QCoreApplication::applicationFilePath())
    , m_navigation(*m_settings)
    , m_mainWindow([this] { return buildMainWindow(); })
    , m_coordinator(CoordinatorComponents{{m_config, m_recorder, m_recognizer, m_polisher, m_polishRule,
                                           m_choosingInserter, m_history, m_vocabulary, m_microphone, m_log, m_clock,
                                           DoubaoPolishClient::chatCompletionsEndpoint, &m_textShaper, &m_appRules,
                                           &m_pressTarget},
                                          m_overlay,
                                          m_desktop.hotkeys(),
                                          m_trayStatus})
    , m_mediaPlayers(QDBusConnection::sessionBus())
    , m_heldAudioFile(HeldAudioFile::defaultPath())
    , m_otherAudio(OtherAudioComponents{m_mediaPlayers, m_playbackStreams, m_heldAudioFile, m_log,
                                        [this] { return m_config.otherAudio(); },
                                        quint32(QCoreApplication::applicationPid())})
    , m_lifecycle(LifecycleComponents{m_config, *m_settings, m_desktop.hotkeys(), m_permissions, m_overlay, m_clock,
                                      [this](const QDateTime& now) { m_history.cleanupExpired(now); }})
    , m_startWindow(
          m_desktop.activeWindow(), [this](std::optional<AppSection> page) { m_mainWindow.present(page); }, m_log)
    , m_statusExpiry(m_config)
    , m_control(m_desktop.controlCommands(),
                ControlCommands::Actions{
                    [this] { showMainWindow(); }, [this] { return pasteLastRefusal(m_coordinator.pasteLast()); },
                    [this] { return startRefusal(); },
                    [this](ControlCommands::Reply reply) {
                        m_coordinator.pasteLast([reply = std::move(reply)](AppCoordinator::PasteLastResult result) {
                            reply(pasteLastRefusal(result));
                        });
                    }})
    , m_controlBus(m_control)
{
    connect(&m_coordinator, &AppCoordinator::stateChanged, &m_control, &ControlCommands::setState);
    // A new dictation makes whatever the status line said about an earlier one old news. Queued:
    // the press itself must not wait for the settings page to redraw.
    connect(
        &m_coordinator, &AppCoordinator::stateChanged, &m_statusExpiry,
        [this](DictationState state) {
            if (state == DictationState::Recording) {
                m_statusExpiry.newActionStarted();
            }
        },
        Qt::QueuedConnection);
    m_recognizer.setDialectMemory(&m_rememberedDialects);
    m_retryRecognizer.setDialectMemory(&m_rememberedDialects);
    m_recognizer.setResourceMemory(&m_rememberedResources);
    m_retryRecognizer.setResourceMemory(&m_rememberedResources);
    m_checkRecognizer.setDialectMemory(&m_rememberedDialects);
    m_checkRecognizer.setResourceMemory(&m_rememberedResources);
    connect(&m_connectionCheck, &ConnectionCheck::finished, this, [this](bool ok, const QString& message) {
        m_log.write(QStringLiteral("connection test: ") + (ok ? QStringLiteral("passed") : QStringLiteral("failed")));
        if (const auto reply = std::exchange(m_connectionReply, nullptr)) {
            reply(ok, message);
        } else {
            // After the first save: a warning the save left (the hotkey listener, say) stays in front.
            const StatusLine before = m_config.status();
            if (before.severity == StatusLine::Severity::Alert && !before.text.isEmpty()) {
                m_config.setStatus(StatusLine::alert(before.text + QLatin1Char(' ') + message));
            } else {
                m_config.setStatus(ok ? StatusLine::info(message) : StatusLine::alert(message));
            }
        }
    });
    wireMicrophoneChoice();
    wireOtherAudio();
    // Text typed on the vocabulary page and not yet saved outlives a released main window.
    m_mainWindow.setBeforeRelease([this](MainWindowFrame&) {
        if (m_mainView) {
            m_vocabularyDraft = m_mainView->vocabularyDraft();
        }
    });
    connect(&m_mainWindow, &MainWindowHolder::presented, this,
            [this] { m_log.write(QStringLiteral("main window shown")); });
    connect(&m_mainWindow, &MainWindowHolder::released, this,
            [this] { m_log.write(QStringLiteral("main window released")); });
    // The card goes on the main window's delay and gives back what it drew with in the same way;
    // while the main window is open its pages use those fonts, and its own release does it.
    m_overlay.setReleaseDelay(MainWindowHolder::defaultReleaseDelay);
    connect(&m_overlay, &OverlayController::released, this, [this] {
        m_log.write(QStringLiteral("overlay released"));
        if (m_mainWindow.window() == nullptr) {
            IdleMemory::giveBack();
        }
    });
    if (m_desktop.capabilities().isWayland()) {
        switch (m_desktop.capabilities().pasteKeys) {
        case DesktopCapabilities::PasteKeys::VirtualKeyboard:
            m_permissions.setWaylandPasteKeys([] { return true; });
            break;
        case DesktopCapabilities::PasteKeys::RemoteDesktopPortal:
            m_permissions.setWaylandPasteKeys([keys = m_remoteDesktopKeys] { return keys->canPost(); });
            break;
        case DesktopCapabilities::PasteKeys::XTest:
        case DesktopCapabilities::PasteKeys::None:
            m_permissions.setWaylandPasteKeys([] { return false; });
            break;
        }
    }
    if (m_remoteDesktopKeys != nullptr) {
        m_pasteKeysConsent = std::make_unique<PasteKeysConsent>(
            *m_remoteDesktopKeys, m_overlay, [this] { return m_coordinator.state() == DictationState::Idle; },
            m_desktop.capabilities().pasteKeysQuestion);
    }
    m_inserter.setRestoreClipboard(m_config.restoreClipboard());
    m_inserter.setAppRules(&m_appRules);
    m_choosingInserter.setAppRules(&m_appRules);
    if (!m_appRules.problem().isEmpty()) {
        m_log.write(QStringLiteral("application rules: ") + m_appRules.problem());
    }
    connect(&m_config, &AppConfig::restoreClipboardChanged, this,
            [this] { m_inserter.setRestoreClipboard(m_config.restoreClipboard()); });
    // The window in front as the program starts: the one the user started it from.
    m_startWindow.setHoldBack(delays.firstWindow);
    m_startWindow.noteStart();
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

void Application::wireOtherAudio()
{
    // The streams that carry what the recorder records are found from the same choice.
    m_playbackStreams.setCaptureSource([this] { return m_config.microphoneSource(); });
    // Queued: the players and streams are asked after the card of the press is up, never before.
    // By then the recording may be over already (an Escape right away); nothing is held then.
    connect(
        &m_coordinator, &AppCoordinator::captureStarted, &m_otherAudio,
        [this] {
            if (m_coordinator.isRecording()) {
                m_otherAudio.recordingStarted();
            }
        },
        Qt::QueuedConnection);
    connect(&m_coordinator, &AppCoordinator::dictationSettled, &m_otherAudio, &OtherAudioHold::dictationEnded);
}

Application::~Application()
{
    shutdown();
}

void Application::start(AppLifecycle::StartMode mode)
{
    // What a key press or a command needs comes first; the tray waits for the next turn of the
    // event loop, after the first frame of whatever the start shows.
    m_coordinator.setMainWindow(&m_mainWindow);
    m_lifecycle.setMainWindow(&m_mainWindow);
    // Players paused and streams lowered by a run that died are given back.
    m_otherAudio.restoreLeftovers();
    const AppLifecycle::StartWindow window = m_lifecycle.start(mode);
    if (window.show) {
        m_startWindow.showOnce(window.page);
    }
    m_log.write(hotkeySources().logLine());
    // The desktop's question about the paste keyboard comes now, with the card saying what it is,
    // rather than in the middle of the first paste. Where the desktop puts up a dialog for it, after
    // the start's window, which would otherwise come up over the dialog.
    if (m_pasteKeysConsent && !m_config.copyOnly()) {
        const bool dialog = m_desktop.capabilities().pasteKeysQuestion ==
                            DesktopCapabilities::PasteKeysQuestion::GnomeEverySession;
        if (dialog && m_startWindow.pending()) {
            connect(&m_startWindow, &StartWindowGate::decided, this, [this] { m_pasteKeysConsent->askAtStartUp(); },
                    Qt::SingleShotConnection);
        } else {
            m_pasteKeysConsent->askAtStartUp();
        }
    }

    if (const QString why = m_controlBus.registerOn(QDBusConnection::sessionBus()); !why.isEmpty()) {
        m_log.write(QStringLiteral("control bus service unavailable: ") + why);
    }
    QTimer::singleShot(0, this, [this] {
        if (!m_shutDown) {
            buildTray();
        }
    });
}

void Application::buildTray()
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
    // A dictation may have started before the icon was there.
    if (m_coordinator.state() != DictationState::Idle) {
        m_tray->showRecording();
    }
    // The shortcut in use changes with a save, not while the picker is being turned.
    m_tray->setHotkeyUsage(HotkeyChoices::usage(m_config.savedHotkey()));
    connect(&m_config, &AppConfig::savedChanged, m_tray.get(),
            [this] { m_tray->setHotkeyUsage(HotkeyChoices::usage(m_config.savedHotkey())); });
}

HotkeySources Application::hotkeySources() const
{
    const DesktopCapabilities& capabilities = m_desktop.capabilities();
    HotkeySources sources = HotkeySources::fromReport(m_desktop.hotkeys().report());
    switch (capabilities.session) {
    case DesktopCapabilities::Session::X11:
        sources.session = HotkeySources::Session::X11;
        break;
    case DesktopCapabilities::Session::Wayland:
        sources.session = HotkeySources::Session::Wayland;
        sources.compositor = capabilities.compositor;
        break;
    case DesktopCapabilities::Session::Unknown:
        break;
    }
    return sources;
}

void Application::controlAnswer(ControlCommand command, ControlCommands::Reply reply)
{
    m_log.write(QStringLiteral("control command ") + QString::fromLatin1(ControlProtocol::word(command)));
    m_control.answerWhenDone(command, [self = QPointer(this), reply = std::move(reply)](const QByteArray& answer) {
        if (self && answer.startsWith("error ")) {
            self->m_log.write(QStringLiteral("control command refused: ") +
                              QString::fromLatin1(answer.trimmed().mid(6)));
        }
        reply(answer);
    });
}

QByteArray Application::startRefusal()
{
    // A dictation in flight is always let finish, whatever the page now holds.
    if (m_coordinator.state() != DictationState::Idle || m_config.isConfigured()) {
        return {};
    }
    // What the hotkey itself would show: the page where the key goes.
    m_config.setStatus(StatusLine::alert(QStringLiteral("请先填写豆包 API Key。")));
    m_lifecycle.present(AppSection::Settings);
    return QByteArrayLiteral("not-configured");
}

QByteArray Application::pasteLastRefusal(AppCoordinator::PasteLastResult result)
{
    switch (result) {
    case AppCoordinator::PasteLastResult::Pasted:
        break;
    case AppCoordinator::PasteLastResult::Busy:
        return QByteArrayLiteral("busy");
    case AppCoordinator::PasteLastResult::NothingToPaste:
        return QByteArrayLiteral("nothing-to-paste");
    case AppCoordinator::PasteLastResult::NotDelivered:
        return QByteArrayLiteral("not-delivered");
    }
    return {};
}

void Application::testConnection(std::function<void(bool, const QString&)> reply)
{
    // The saved settings, as a dictation would use them, not what is being edited.
    AppConfig saved(*m_settings, m_keychain);
    if (!saved.isConfigured()) {
        const QString message = QStringLiteral("连接失败：") + saved.missingCredentialsMessage();
        if (reply) {
            reply(false, message);
        } else {
            m_config.setStatus(StatusLine::alert(message));
        }
        return;
    }
    m_connectionReply = std::move(reply);
    m_log.write(QStringLiteral("connection test from the settings page"));
    m_connectionCheck.run(saved.recognitionSettings(m_vocabulary.asrHotwords()));
}

QString Application::lastServedResource()
{
    for (const DoubaoASRClient* client : {&m_recognizer, &m_retryRecognizer, &m_checkRecognizer}) {
        if (const std::optional<DoubaoASRClient::Served> served = client->lastServed()) {
            return RecognitionResources::label(served->resourceID);
        }
    }
    const RecognitionSettings settings = m_config.recognitionSettings({});
    if (!settings.automaticResource) {
        return {};
    }
    const std::optional<QString> remembered = m_rememberedResources.recall(settings);
    return remembered ? RecognitionResources::label(*remembered) : QString();
}

MainWindowHolder::Parts Application::buildMainWindow()
{
    QPointer<Application> self(this);
    SettingsActions actions;
    actions.onSave = [self] {
        if (!self) {
            return false;
        }
        const bool firstKey = !self->m_config.hasStoredSpeechCredentials();
        const bool saved = self->m_lifecycle.saveSettings();
        self->m_log.write(self->hotkeySources().logLine());
        if (saved && firstKey && self->m_config.hasStoredSpeechCredentials()) {
            self->testConnection(nullptr); // the first key: does it work?
        }
        return saved;
    };
    actions.onTestConnection = [self](std::function<void(bool, const QString&)> reply) {
        if (self) {
            self->testConnection(std::move(reply));
        }
    };
    actions.lastServedResource = [self] { return self ? self->lastServedResource() : QString(); };
    actions.onTry = [self] {
        if (self) {
            self->m_lifecycle.showTryHint();
        }
    };
    actions.onRequestPermissions = [self] {
        if (!self) {
            return;
        }
        self->m_lifecycle.requestPermissions();
        // Where the desktop has a question to ask about the paste keys, this is the moment.
        if (self->m_pasteKeysConsent) {
            if (const std::optional<StatusLine> said = self->m_pasteKeysConsent->askFromSettings()) {
                self->m_config.setStatus(*said);
            }
        }
    };
    actions.onOpenInputMonitoringHelp = [] { return openHelpPage(Permissions::HelpPage::InputMonitoring); };
    actions.onOpenAccessibilityHelp = [] { return openHelpPage(Permissions::HelpPage::Accessibility); };
    actions.fcitx5ConfigPath = HotkeyConflicts::defaultFcitx5ConfigPath();
    actions.textSettings = &m_textSettings;
    actions.appRules = &m_appRules;
    actions.scriptUnavailable = [self](OutputScript script) {
        return self ? self->m_scriptConverter.unavailableReason(script) : QString();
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
        switch (self->m_desktop.inputMethod().availability()) {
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

    auto frame = std::make_unique<MainWindowFrame>(*m_settings);
    auto* view = new MainAppView(
        m_navigation, MainAppView::Models{m_config, m_history, m_vocabulary, m_permissions, &m_recordingRetry}, actions,
        frame.get());
    if (m_vocabularyDraft) {
        view->restoreVocabularyDraft(*std::exchange(m_vocabularyDraft, std::nullopt));
    }
    m_mainView = view;
    m_microphone.setChangeHandler([view = QPointer<MainAppView>(view)] {
        if (view) {
            view->refreshPermissions();
        }
    });
    // The desktop answered about the paste keys or the shortcut: the page reads again.
    const auto refresh = [view = QPointer<MainAppView>(view)] {
        if (view) {
            view->refreshPermissions();
        }
    };
    if (m_remoteDesktopKeys != nullptr) {
        connect(m_remoteDesktopKeys, &PortalRemoteDesktopKeys::stateChanged, view, refresh);
    }
    m_desktop.onHotkeyAnswer(view, refresh);
    frame->setContent(view);
    frame->setCloseHint([self] {
        if (!self || !self->m_tray || !QSystemTrayIcon::isSystemTrayAvailable() ||
            !QSystemTrayIcon::supportsMessages()) {
            return false;
        }
        self->m_tray->trayIcon()->showMessage(
            QStringLiteral("声笺输入法仍在运行"),
            QStringLiteral(
                "主窗口已关闭，快捷键照常可用。点击托盘图标可重新打开主界面；在托盘菜单中选择“退出”才会完全退出。"),
            QSystemTrayIcon::Information, 8000);
        return true;
    });
    auto controller = std::make_unique<MainWindowController>(*frame, m_navigation);
    controller->installShortcuts([self] {
        if (self) {
            self->quit();
        }
    });
    return {std::move(frame), std::move(controller)};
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
    m_mainWindow.saveSizeNow();
    m_controlBus.unregister();
    m_desktop.hotkeys().stop();
    // Stops capture and closes the session of a dictation in flight; idle components hold nothing.
    m_coordinator.shutdown();
    // A retry in flight leaves its record as it was.
    m_recordingRetry.cancelAll();
    // What the dictation paused or lowered is given back before the program goes, within a bound;
    // what is not answered by then stays in the held-audio file for the next start.
    m_otherAudio.dictationEnded();
    if (!m_otherAudio.isSettled()) {
        QEventLoop wait;
        QTimer::singleShot(otherAudioQuitWait, &wait, &QEventLoop::quit);
        connect(&m_otherAudio, &OtherAudioHold::settled, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

void Application::showMainWindow()
{
    m_mainWindow.present(std::optional<AppSection>());
}
