#pragma once

#include "ui/HotkeySourcesSection.h"
#include "ui/PermissionsSection.h"
#include "ui/TextSettingsSection.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <chrono>
#include <functional>

class AppConfig;
class AppRulesSettings;
class FirstRunPanel;
class HotkeyGuide;
class HotkeySourcesSection;
class LoginAutostart;
class MicrophonePicker;
class MicrophoneSources;
class PermissionsProbe;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ConnectionTestRow;
class RecognitionProtocolRow;
class ResourceChoiceRow;
class SecretField;
class SettingsFooter;
class SpeechCredentialsRows;
class TextSettings;

// What the settings page can ask of the rest of the program.
struct SettingsActions {
    // Saves the settings; true when saved and the hotkey listener runs again.
    std::function<bool()> onSave;
    std::function<void()> onTry;
    std::function<void()> onRequestPermissions;
    std::function<void()> onOpenHistory;
    std::function<void()> onOpenVocabulary;
    // Show how to grant the global-hotkey and synthetic-paste permissions on this desktop; each
    // answers what to tell the user when nothing could show the page.
    PermissionsSection::HelpOpener onOpenInputMonitoringHelp;
    PermissionsSection::HelpOpener onOpenAccessibilityHelp;
    // Whether dictated text can go in through the input method; unset leaves the row out.
    std::function<InputMethodStatus()> inputMethodStatus;
    // The desktop's start at login; none leaves the "登录时自动启动" box out.
    LoginAutostart* autostart = nullptr;
    // The sound server's microphones for the microphone picker, kept current by the program and
    // outliving the page; unset offers only the system default and the stored choice.
    MicrophoneSources* microphones = nullptr;
    // The hotkey sources working now; unset leaves the "快捷键来源" section out.
    std::function<HotkeySources()> hotkeySources;
    std::function<void()> onOpenControlCommandsHelp;
    // fcitx5's configuration file, read for its input-method switch keys when a chord is picked;
    // empty reads nothing and gives only the general caution.
    QString fcitx5ConfigPath;
    // 测试连接 with the saved settings; unset leaves the button disabled.
    std::function<void(std::function<void(bool, const QString&)>)> onTestConnection;
    // The model and resource that served the newest completed dictation, as shown; "" when none.
    std::function<QString()> lastServedResource;
    // The "文字" box, and why a script cannot be converted to; none leaves the box out.
    TextSettings* textSettings = nullptr;
    TextSettingsSection::Unavailable scriptUnavailable;
    // The "应用规则" box; none leaves it out.
    AppRulesSettings* appRules = nullptr;
};

// The 设置 page: both service keys, the recognition settings, shortcut, language and copy-only
// mode, the permission statuses, links to history and vocabulary, the status line and saving.
// Every input edits the settings model in place; nothing is persisted until the save action.
class SettingsView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultPermissionRefresh = PermissionsSection::defaultRefreshDelay;

    SettingsView(AppConfig& config, PermissionsProbe& permissions, SettingsActions actions, QWidget* parent = nullptr);
    ~SettingsView() override;

    // Reads the permission statuses again on a worker thread and shows them when they arrive, and
    // the hotkey sources. Called when the page is shown, after a permission request and when the
    // desktop reports a change; a refresh asked for while one runs is done once more after it.
    void refreshPermissions();

    // How long "已保存 ✓" stays, and how long after a permission request the statuses are read again.
    void setSaveConfirmationDelay(std::chrono::milliseconds delay);
    void setPermissionRefreshDelay(std::chrono::milliseconds delay);

    // Statuses as last read into the permissions box: microphone, paste, global hotkey. All false
    // until the first probe has answered.
    QList<bool> shownPermissions() const;

    SecretField* apiKeyField() const;
    SpeechCredentialsRows* speechCredentials() const { return m_speechCredentials; }
    RecognitionProtocolRow* recognitionProtocolRow() const { return m_recognitionProtocol; }
    SecretField* arkAPIKeyField() const { return m_arkAPIKey; }
    QLineEdit* resourceIDEdit() const { return m_resourceID; }
    ResourceChoiceRow* resourceChoice() const { return m_resourceChoice; }
    ConnectionTestRow* connectionTest() const { return m_connectionTest; }
    QLineEdit* endpointEdit() const { return m_endpoint; }
    QLineEdit* arkModelIDEdit() const { return m_arkModelID; }
    QComboBox* hotkeyPicker() const { return m_hotkey; }
    QComboBox* languagePicker() const { return m_language; }
    MicrophonePicker* microphonePicker() const { return m_microphone; }
    QCheckBox* copyOnlyBox() const { return m_copyOnly; }
    QCheckBox* restoreClipboardBox() const { return m_restoreClipboard; }
    QCheckBox* showInterimBox() const { return m_showInterim; }
    // Null when the page was made without a start-at-login service.
    QCheckBox* launchAtLoginBox() const { return m_launchAtLogin; }
    QLabel* statusLabel() const;
    QPushButton* saveButton() const;
    // The status line and the buttons, kept in view below the scrolling page.
    SettingsFooter* footer() const { return m_footer; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    HotkeyGuide* hotkeyGuide() const { return m_hotkeyGuide; }
    // Shown until a recognition key has been saved.
    FirstRunPanel* firstRunPanel() const { return m_firstRun; }
    // Under "边说边显示": why it has no effect now; hidden while the input method can show it.
    QLabel* showInterimNote() const { return m_showInterimNote; }
    QGroupBox* permissionsBox() const;
    HotkeySourcesSection* hotkeySourcesSection() const { return m_hotkeySources; }
    // The content of the permissions box: built once, its rows updated in place.
    QWidget* permissionRows() const;

Q_SIGNALS:
    // A probe's answers are on the page.
    void permissionsShown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QGroupBox* buildSpeechBox();
    QGroupBox* buildPolishBox();
    QGroupBox* buildInputBox();
    QGroupBox* buildStartupBox();
    void buildMicrophoneRow(QGroupBox& box, QVBoxLayout& column);
    QGroupBox* buildLinkBox(const QString& title, const QString& headline, const QString& help,
                            const QString& buttonTitle, const std::function<void()>& action);

    void bindLineEdit(QLineEdit& edit, const std::function<QString()>& get,
                      const std::function<void(const QString&)>& set, void (AppConfig::*changed)());
    void showHotkey();
    // The texts that name the shortcut in use, and whether the first-run panel is needed.
    void showSaved();
    void showInputMethod(const InputMethodStatus& status);
    // Keeps the footer below the viewport, as tall as its content needs at this width.
    void placeFooter();
    void showLanguage();
    // The checkbox follows the entry on disk, not the settings file.
    void showLaunchAtLogin();
    void showHotkeySources();
    void setLaunchAtLogin(bool enabled);

    AppConfig& m_config;
    SettingsActions m_actions;

    SpeechCredentialsRows* m_speechCredentials = nullptr;
    RecognitionProtocolRow* m_recognitionProtocol = nullptr;
    SecretField* m_arkAPIKey = nullptr;
    QLineEdit* m_resourceID = nullptr;
    ResourceChoiceRow* m_resourceChoice = nullptr;
    ConnectionTestRow* m_connectionTest = nullptr;
    QLineEdit* m_endpoint = nullptr;
    QLineEdit* m_arkModelID = nullptr;
    QComboBox* m_hotkey = nullptr;
    QComboBox* m_language = nullptr;
    MicrophonePicker* m_microphone = nullptr;
    QCheckBox* m_copyOnly = nullptr;
    QCheckBox* m_restoreClipboard = nullptr;
    QCheckBox* m_showInterim = nullptr;
    QCheckBox* m_launchAtLogin = nullptr;
    PermissionsSection* m_permissionsSection = nullptr;
    HotkeySourcesSection* m_hotkeySources = nullptr;
    FirstRunPanel* m_firstRun = nullptr;
    QLabel* m_subtitle = nullptr;
    HotkeyGuide* m_hotkeyGuide = nullptr;
    QLabel* m_showInterimNote = nullptr;
    SettingsFooter* m_footer = nullptr;
};
