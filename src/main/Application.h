#pragma once

#include "app/AppCoordinator.h"
#include "app/AppLifecycle.h"
#include "app/Clock.h"
#include "app/FileDiagnosticLog.h"
#include "app/PressTargetWindow.h"
#include "app/HeldAudio.h"
#include "app/OtherAudioHold.h"
#include "app/RecordingRetry.h"
#include "app/StartWindowGate.h"
#include "app/StatusIndicator.h"
#include "asr/ConnectionCheck.h"
#include "asr/DoubaoASRClient.h"
#include "audio/AudioRecorder.h"
#include "audio/PulseMicrophonePermission.h"
#include "audio/PulseSourceList.h"
#include "config/AppConfig.h"
#include "config/KeychainStore.h"
#include "config/RememberedDialects.h"
#include "config/RememberedResources.h"
#include "config/StatusExpiry.h"
#include "config/AppRulesSettings.h"
#include "config/TextSettings.h"
#include "control/ControlBusService.h"
#include "control/ControlCommands.h"
#include "desktop/XdgAutostart.h"
#include "history/HistoryStore.h"
#include "insert/ChoosingInserter.h"
#include "insert/TextInserter.h"
#include "media/MprisPlayers.h"
#include "media/PulsePlaybackStreams.h"
#include "main/DesktopBackends.h"
#include "main/HeldBack.h"
#include "main/MainWindowHolder.h"
#include "permissions/LinuxPermissionsProbe.h"
#include "polish/ConservativePolishRule.h"
#include "polish/DoubaoPolishClient.h"
#include "text/OpenCCScriptConverter.h"
#include "text/TextShaper.h"
#include "ui/AppNavigation.h"
#include "ui/HotkeySourcesSection.h"
#include "ui/MicrophoneSources.h"
#include "ui/OverlayController.h"
#include "ui/QtOwnWindowFocus.h"
#include "vocabulary/VocabularyStore.h"
#include "wayland/DesktopSession.h"

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <chrono>
#include <memory>
#include <optional>

class MainAppView;
class MainWindowFrame;
class PasteKeysConsent;
class PortalRemoteDesktopKeys;
class TrayIcon;

// The composition root: builds every real component once, connects them, and owns them for the
// life of the process.
class Application : public QObject {
    Q_OBJECT

public:
    // The session is detected once, by the caller, before Qt chose its platform.
    // The delays stand in for a busy machine in tests; none by default.
    explicit Application(const DesktopSession& session = DesktopSession::current(), QObject* parent = nullptr,
                         HeldBack::Delays delays = {});
    ~Application() override;

    // The hotkey and the control channel first, then the tray icon and menu; the main window is
    // made when first shown, at most once by the start and never over a window the user turned to
    // meanwhile.
    void start(AppLifecycle::StartMode mode = AppLifecycle::StartMode::Interactive);
    void showMainWindow();
    // How long a closed main window is kept before it is released.
    void setMainWindowReleaseDelay(std::chrono::milliseconds delay) { m_mainWindow.setReleaseDelay(delay); }
    // Stores a dictation in flight, stops listening to the keyboard and ends the event loop.
    // Works from any state, whatever the windows think of being closed.
    void quit();
    // The first half of quit(), also run when the program ends any other way; idempotent.
    void shutdown();
    // Carries out a command from the instance socket and answers its line once the outcome is known.
    void controlAnswer(ControlCommand command, ControlCommands::Reply reply);

private:
    // The hotkey sources working now, for the settings page and the log.
    HotkeySources hotkeySources() const;
    // Why a control command may not start a dictation now, as the word the socket answers with;
    // empty when it may. A refusal shows the settings page, as the hotkey would.
    QByteArray startRefusal();
    static QByteArray pasteLastRefusal(AppCoordinator::PasteLastResult result);
    // The tray icon appears in start(); until then the pipeline's icon changes go nowhere.
    class TrayStatus final : public StatusIndicator {
    public:
        void setTray(StatusIndicator* tray) { m_tray = tray; }
        void showIdle() override
        {
            if (m_tray) {
                m_tray->showIdle();
            }
        }
        void showRecording() override
        {
            if (m_tray) {
                m_tray->showRecording();
            }
        }

    private:
        StatusIndicator* m_tray = nullptr;
    };

    MainWindowHolder::Parts buildMainWindow();
    void buildTray();
    // 测试连接 with the saved settings; reply gets the answer (none: the status line does).
    void testConnection(std::function<void(bool, const QString&)> reply);
    // "模型 1.0（volc.bigasr.sauc.duration）" of the newest dictation, or what is remembered for the key.
    QString lastServedResource();
    void wireMicrophoneChoice();
    void wireOtherAudio();
    // How long a quit waits for paused players and lowered streams to be given back.
    static constexpr std::chrono::milliseconds otherAudioQuitWait{1000};

    FileDiagnosticLog m_log;
    SystemClock m_clock;
    std::unique_ptr<QSettings> m_settings;
    KeychainStore m_keychain;
    AppConfig m_config;
    // The one connection to the sound server, for the permission, the microphone list and capture.
    SoundServerConnection m_soundServer;
    // Which recognition dialect worked where; shared by both recognisers, so a retry speaks first
    // what the last dictation completed in, and the other way round.
    RememberedDialects m_rememberedDialects;
    RememberedResources m_rememberedResources;
    PulseMicrophonePermission m_microphone;
    // The sound server's microphones, followed live, and the copy the settings page reads.
    PulseSourceList m_soundSources;
    MicrophoneSources m_microphoneChoices;
    DoubaoASRClient m_recognizer;
    // Retries of stored recordings get a session of their own, so they never cut into a dictation.
    DoubaoASRClient m_retryRecognizer;
    // 测试连接 too: a check never cuts into a dictation or a retry.
    DoubaoASRClient m_checkRecognizer;
    ConnectionCheck m_connectionCheck;
    std::function<void(bool, const QString&)> m_connectionReply;
    // Declared after the recogniser: it is destroyed first, so its capture never feeds a
    // recogniser that is already gone.
    AudioRecorder m_recorder;
    DoubaoPolishClient m_polisher;
    ConservativePolishRule m_polishRule;
    OverlayController m_overlay;
    // The "文字" settings, applied to every final text.
    TextSettings m_textSettings;
    AppRulesSettings m_appRules;
    OpenCCScriptConverter m_scriptConverter;
    TextShaper m_textShaper;
    HistoryStore m_history;
    VocabularyStore m_vocabulary;
    RecordingRetry m_recordingRetry;
    // The desktop's remote-desktop keyboard when the session pastes through it (owned by m_desktop).
    PortalRemoteDesktopKeys* m_remoteDesktopKeys = nullptr;
    // Hotkey sources, clipboard, paste keys, focused window and input method, as the session allows.
    DesktopBackends m_desktop;
    // The window a dictation is locked to at the press: the desktop's confirmed word, never our own
    // window unless one of our text fields has the focus.
    QtOwnWindowFocus m_ownFocus;
    PressTargetWindow m_pressTarget;
    TextInserter m_inserter;
    // Per dictation: the input method where it can, else the clipboard inserter above.
    ChoosingInserter m_choosingInserter;
    LinuxPermissionsProbe m_permissions;
    XdgAutostart m_autostart;
    TrayStatus m_trayStatus;
    std::unique_ptr<TrayIcon> m_tray;
    AppNavigation m_navigation;
    MainWindowHolder m_mainWindow;
    QPointer<MainAppView> m_mainView;
    // Unsaved vocabulary text of a main window that was released, for the next one.
    std::optional<QString> m_vocabularyDraft;
    AppCoordinator m_coordinator;
    // Other programs' sound, paused and lowered while the user speaks.
    MprisPlayers m_mediaPlayers;
    PulsePlaybackStreams m_playbackStreams;
    HeldAudioFile m_heldAudioFile;
    OtherAudioHold m_otherAudio;
    AppLifecycle m_lifecycle;
    StartWindowGate m_startWindow;
    StatusExpiry m_statusExpiry;
    // When and how the desktop is asked for the remote-desktop keyboard; only where it is used.
    std::unique_ptr<PasteKeysConsent> m_pasteKeysConsent;
    ControlCommands m_control;
    ControlBusService m_controlBus;
    bool m_shutDown = false;
};
