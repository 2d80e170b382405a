#pragma once

#include "app/StatusIndicator.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

// The tray icon with its menu; shows the idle logo or the recording image.
class TrayIcon : public QObject, public StatusIndicator {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> openMainWindow;
        std::function<void()> openHistory;
        std::function<void()> openVocabulary;
        std::function<void()> openSettings;
        std::function<void()> requestPermissions;
        std::function<void()> quit;
        // Pastes the newest completed dictation into the window in front again.
        std::function<void()> pasteLast;
    };

    explicit TrayIcon(Actions actions, QObject* parent = nullptr);

    // The idle tool tip names the recording shortcut in use, e.g. "按住右侧 Alt 键说话，松开结束".
    void setHotkeyUsage(const QString& usage);

    void showIdle() override;
    void showRecording() override;

    QMenu* menu() { return &m_menu; }
    QSystemTrayIcon* trayIcon() { return &m_tray; }
    bool isRecordingShown() const { return m_recordingShown; }

    // The AppLogo at tray size, or a drawn microphone when the resource is missing.
    static QIcon idleStatusImage();
    static QIcon recordingImage();

private:
    void buildMenu();
    QString idleToolTip() const;

    Actions m_actions;
    QMenu m_menu;
    QSystemTrayIcon m_tray;
    bool m_recordingShown = false;
    QString m_hotkeyUsage = QStringLiteral("按一下右侧 Super/Win 键开始/结束");
};
