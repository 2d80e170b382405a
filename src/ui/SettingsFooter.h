#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

class AppConfig;
class QLabel;
class QPushButton;

// The bottom bar of the settings page: the latest status message, "怎么测试" and "保存". It stays in
// view below the scrolling page, so a message is seen wherever the page is scrolled to.
class SettingsFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultSaveConfirmation{2000};

    // onSave answers whether the settings were saved and the hotkey listens again.
    SettingsFooter(AppConfig& config, std::function<bool()> onSave, std::function<void()> onTry,
                   QWidget* parent = nullptr);

    // How long "已保存 ✓" stays.
    void setSaveConfirmationDelay(std::chrono::milliseconds delay) { m_confirmationReset.setInterval(delay); }

    QLabel* statusLabel() const { return m_status; }
    QPushButton* saveButton() const { return m_save; }

Q_SIGNALS:
    // A save was tried, whatever came of it.
    void saveTried();
    // The status text changed, and with it perhaps the bar's height.
    void statusShown();

private:
    void showStatus();
    void save();
    void setSavedConfirmation(bool confirmed);

    AppConfig& m_config;
    std::function<bool()> m_onSave;
    std::function<void()> m_onTry;
    QLabel* m_status = nullptr;
    QPushButton* m_save = nullptr;
    QTimer m_confirmationReset;
};
