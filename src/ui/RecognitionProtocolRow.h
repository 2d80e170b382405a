#pragma once

#include <QWidget>

class AppConfig;
class QComboBox;

// The "识别协议" row of the settings page: 自动, 事件帧 or 序号帧, with a line on what each does.
class RecognitionProtocolRow : public QWidget {
    Q_OBJECT
public:
    explicit RecognitionProtocolRow(AppConfig& config, QWidget* parent = nullptr);

    QComboBox* picker() const { return m_picker; }

private:
    void showProtocol();

    AppConfig& m_config;
    QComboBox* m_picker;
};
