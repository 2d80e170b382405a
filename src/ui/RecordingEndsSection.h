#pragma once

#include <QGroupBox>

class AppConfig;
class QComboBox;

// The "录音结束" section of the settings page: the longest a recording may run ("录音时长上限",
// 1–30 minutes) and the silence after speech that ends a tapped recording ("静音自动结束", off or
// 2–10 seconds). Edits the settings model in place, like the rest of the page.
class RecordingEndsSection final : public QGroupBox {
    Q_OBJECT
public:
    explicit RecordingEndsSection(AppConfig& config, QWidget* parent = nullptr);

    QComboBox* limitBox() const { return m_limit; }
    QComboBox* silenceBox() const { return m_silence; }

private:
    void showConfig();

    AppConfig& m_config;
    QComboBox* m_limit;
    QComboBox* m_silence;
};
