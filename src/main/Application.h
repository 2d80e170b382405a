#pragma once

#include "app/AppCoordinator.h"
#include "app/AppLifecycle.h"
#include "app/Clock.h"
#include "app/FileDiagnosticLog.h"
#include "app/RecordingRetry.h"
#include "app/StatusIndicator.h"
#include "asr/DoubaoASRClient.h"
#include "audio/AudioRecorder.h"
#include "audio/PulseMicrophonePermission.h"
#include "audio/PulseSourceList.h"
#include "config/AppConfig.h"
#include "config/KeychainStore.h"
#include "config/RememberedDialects.h"
#include "control/CompositeHotkeySource.h"
#include "control/ControlBusService.h"
#include "control/ControlCommands.h"
#include "control/ControlHotkeySource.h"
#include "desktop/XdgAutostart.h"
#include "history/HistoryStore.h"
#include "hotkey/HotkeyMonitor.h"
#include "insert/ChoosingInserter.h"
#include "insert/InputMethodInserter.h"
#include "insert/TextInserter.h"
#include "permissions/LinuxPermissionsProbe.h"
#include "polish/ConservativePolishRule.h"
#include "polish/DoubaoPolishClient.h"
#include "portal/PortalGlobalShortcutsSource.h"
#include "ui/AppNavigation.h"
#include "ui/HotkeySourcesSection.h"
#include "ui/MicrophoneSources.h"
#include "ui/OverlayController.h"
#include "vocabulary/VocabularyStore.h"
#include "wayland/InsertionBackends.h"

#include <QObject>
#include <QSettings>
#include <memory>

class MainWindowController;
class MainWindowFrame;
class TrayIcon;

// The composition root: builds every real component once, connects them, and owns them for the
// life of the process.
class Application : public QObject {
    Q_OBJECT

public:
    explicit Application(QObject* parent = nullptr);
    ~Application() override;

    // Tray icon and menu, main window, then the lifecycle (hotkey, clean-up, introductions).
    void start(AppLifecycle::StartMode mode = AppLifecycle::StartMode::Interactive);
    void showMainWindow();
    // Stores a dictation in flight, stops listening to the keyboard and ends the event loop.
    // Works from any state, whatever the windows think of being closed.
    void quit();
    // The first half of quit(), also run when the program ends any other way; idempotent.
    void shutdown();
    // Carries out a command from the instance socket and answers its line.
    QByteArray controlAnswer(ControlCommand command);

private:
    // The hotkey sources working now, for the settings page and the log.
    HotkeySources hotkeySources() const;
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

    void buildMainWindow();
    void wireMicrophoneChoice();

    FileDiagnosticLog m_log;
    SystemClock m_clock;
    std::unique_ptr<QSettings> m_settings;
    KeychainStore m_keychain;
    AppConfig m_config;
    // Which recognition dialect worked where; shared by both recognisers, so a retry speaks first
    // what the last dictation completed in, and the other way round.
    RememberedDialects m_rememberedDialects;
    PulseMicrophonePermission m_microphone;
    // The sound server's microphones, followed live, and the copy the settings page reads.
    PulseSourceList m_soundSources;
    MicrophoneSources m_microphoneChoices;
    DoubaoASRClient m_recognizer;
    // Retries of stored recordings get a session of their own, so they never cut into a dictation.
    DoubaoASRClient m_retryRecognizer;
    // Declared after the recogniser: it is destroyed first, so its capture thread never feeds a
    // recogniser that is already gone.
    AudioRecorder m_recorder;
    DoubaoPolishClient m_polisher;
    ConservativePolishRule m_polishRule;
    OverlayController m_overlay;
    HistoryStore m_history;
    VocabularyStore m_vocabulary;
    RecordingRetry m_recordingRetry;
    HotkeyMonitor m_hotkey;
    // Commands from other programs, heard like the keyboard.
    ControlHotkeySource m_controlHotkey;
    // The desktop's GlobalShortcuts portal, in a Wayland session only.
    PortalGlobalShortcutsSource m_portalHotkey;
    CompositeHotkeySource m_hotkeySources;
    // Clipboard, paste keys and focused window: X11 or Wayland, as the session allows.
    InsertionBackends m_insertion;
    TextInserter m_inserter;
    InputMethodInserter m_inputMethod;
    // Per dictation: the input method where it can, else the clipboard inserter above.
    ChoosingInserter m_choosingInserter;
    LinuxPermissionsProbe m_permissions;
    XdgAutostart m_autostart;
    TrayStatus m_trayStatus;
    std::unique_ptr<TrayIcon> m_tray;
    AppNavigation m_navigation;
    std::unique_ptr<MainWindowFrame> m_window;
    std::unique_ptr<MainWindowController> m_windowController;
    AppCoordinator m_coordinator;
    AppLifecycle m_lifecycle;
    ControlCommands m_control;
    ControlBusService m_controlBus;
    bool m_shutDown = false;
};
