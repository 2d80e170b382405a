#pragma once

#include <QComboBox>
#include <QPointer>

class AppConfig;
class MicrophoneSources;

// The microphone choice: "系统默认" first, then the sound server's microphones by description,
// followed live. A stored choice that is not connected now stays listed (marked "（未连接）")
// and selected, so the user sees what was chosen. Picking edits the settings model in place.
class MicrophonePicker : public QComboBox {
    Q_OBJECT
public:
    static inline const QString defaultTitle = QStringLiteral("系统默认");
    static inline const QString absentSuffix = QStringLiteral("（未连接）");

    // sources may be null: then only the default and the stored choice are offered.
    MicrophonePicker(AppConfig& config, MicrophoneSources* sources, QWidget* parent = nullptr);

private:
    // Lists the entries again and selects the model's choice; the user's popup is rebuilt as well.
    void rebuild();
    void showChoice();

    AppConfig& m_config;
    QPointer<MicrophoneSources> m_sources;
};
