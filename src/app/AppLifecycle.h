#pragma once

#include "app/AppSection.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class Clock;
class DictationSettings;
class CompositeHotkeySource;
class MainWindowPresenter;
class Overlay;
class PermissionsProbe;
class QSettings;

struct LifecycleComponents {
    DictationSettings& settings;
    // The application's settings file; holds the two feature-introduction markers.
    QSettings& defaults;
    CompositeHotkeySource& hotkey;
    const PermissionsProbe& permissions;
    Overlay& overlay;
    const Clock& clock;
    // Removes history entries older than the retention period, as of the given time.
    std::function<void(const QDateTime&)> cleanupHistory;
};

// Everything around the dictation pipeline once the application has launched: the daily history
// clean-up, starting the hotkey source, first-run and feature introductions, readiness messages,
// and the small actions of the tray menu and the settings view.
class AppLifecycle : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultCleanupInterval{std::chrono::hours(24)};

    // Interactive: started by hand; the caller brings the main window up afterwards.
    // Background: started at login; the window comes up only when something needs the user.
    enum class StartMode { Interactive, Background };

    // What a start shows: at most one window, on the page that matters most (the settings page
    // while something needs doing there or the polish step is new, else the history when it is new,
    // else the page chosen last).
    struct StartWindow {
        bool show = false;
        std::optional<AppSection> page;
        bool operator==(const StartWindow&) const = default;
    };

    explicit AppLifecycle(LifecycleComponents components, QObject* parent = nullptr);

    void setMainWindow(MainWindowPresenter* mainWindow) { m_mainWindow = mainWindow; }
    void setCleanupInterval(std::chrono::milliseconds interval) { m_cleanupTimer.setInterval(interval); }

    // Runs once at start-up; answers what the caller is to show, once.
    StartWindow start(StartMode mode = StartMode::Interactive);
    bool saveSettings();
    void showTryHint();
    void requestPermissions();
    void present(AppSection section);

private:
    LifecycleComponents m_c;
    MainWindowPresenter* m_mainWindow = nullptr;
    QTimer m_cleanupTimer;
};
