#pragma once

#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

// The one main window: "声笺输入法", 940 × 700 on first start. Its size is remembered in the
// settings file under "VoxmereMainWindow" shortly after it changes, but it always opens centred
// on the screen. Closing it only hides it; the program keeps running in the tray, which the
// first close says once.
class MainWindowFrame : public QWidget {
    Q_OBJECT

public:
    static inline const QString frameKey = QStringLiteral("VoxmereMainWindow");
    // Set once the user has been told that closing the window leaves Voxmere running.
    static inline const QString closeHintKey = QStringLiteral("closeToTrayHintShown");
    // A drag resizes in many small steps; the size is written once it has settled.
    static constexpr std::chrono::milliseconds defaultSizeSaveDelay{500};

    explicit MainWindowFrame(QSettings& settings, QWidget* parent = nullptr);
    // Writes a size change still waiting for its delay.
    ~MainWindowFrame() override;

    void setContent(QWidget* content);
    void setSizeSaveDelay(std::chrono::milliseconds delay) { m_sizeSave.setInterval(delay); }
    // Tells the user, on the first close, that Voxmere keeps running; answers whether it could be
    // said (it is tried again on a later close if not).
    void setCloseHint(std::function<bool()> showHint) { m_closeHint = std::move(showHint); }
    // Writes a pending size change now (the program is quitting).
    void saveSizeNow();

Q_SIGNALS:
    // The user closed the window (it is hidden, not gone).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void centre();
    void rememberSize();

    QSettings& m_settings;
    QTimer m_sizeSave;
    std::function<bool()> m_closeHint;
};
