#pragma once

#include <QSettings>
#include <QWidget>

// The one main window: "声笺输入法", 940 × 700 on first start. Its size is remembered in the
// settings file under "VoxmereMainWindow", but it always opens centred on the screen. Closing it
// only hides it; the program keeps running in the tray.
class MainWindowFrame : public QWidget {
    Q_OBJECT

public:
    static inline const QString frameKey = QStringLiteral("VoxmereMainWindow");

    explicit MainWindowFrame(QSettings& settings, QWidget* parent = nullptr);

    void setContent(QWidget* content);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void centre();
    void rememberSize();

    QSettings& m_settings;
};
