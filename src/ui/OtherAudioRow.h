#pragma once

#include <QWidget>

class AppConfig;
class QComboBox;

// The "录音时其他声音" row of the settings page: 暂停播放（默认）, 降低音量 or 不处理, with a line
// on what is done and how it comes back.
class OtherAudioRow : public QWidget {
    Q_OBJECT
public:
    explicit OtherAudioRow(AppConfig& config, QWidget* parent = nullptr);

    QComboBox* picker() const { return m_picker; }

private:
    void showMode();

    AppConfig& m_config;
    QComboBox* m_picker;
};
