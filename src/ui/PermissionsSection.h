#pragma once

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class PermissionsProbe;
class QLabel;
class QVBoxLayout;

// The input-method path as the permissions box shows it.
struct InputMethodStatus {
    bool available = false;
    QString state;
    // What the user can do about it; empty when nothing.
    QString help;
};

// The "系统权限" box of the settings page: one row per permission (and the input-method row), the
// request and help buttons. Statuses are read on a worker thread and shown in place.
class PermissionsSection : public QGroupBox {
    Q_OBJECT

public:
    // Opens a help page; answers what to tell the user when nothing could open it.
    using HelpOpener = std::function<std::optional<QString>()>;

    struct Actions {
        std::function<void()> onRequest;
        HelpOpener onOpenInputMonitoringHelp;
        HelpOpener onOpenAccessibilityHelp;
        // Unset leaves the input-method row out.
        std::function<InputMethodStatus()> inputMethodStatus;
    };

    static constexpr std::chrono::milliseconds defaultRefreshDelay{1000};

    PermissionsSection(PermissionsProbe& permissions, Actions actions, QWidget* parent = nullptr);
    // Waits for a probe still running.
    ~PermissionsSection() override;

    // Reads the statuses again on a worker thread and shows them when they arrive; a refresh asked
    // for while one runs is done once more after it.
    void refresh();
    // How long after a permission request the statuses are read again.
    void setRefreshDelay(std::chrono::milliseconds delay);

    // Microphone, paste, global hotkey as last shown; all false until the first probe answered.
    QList<bool> shown() const { return m_shown; }
    // The content of the box: built once, its rows updated in place.
    QWidget* rows() const { return m_rows; }
    // The line under the buttons saying why a help page did not open; hidden while there is none.
    QLabel* helpNote() const { return m_helpNote; }

Q_SIGNALS:
    // A probe's answers are on the page.
    void shownChanged();
    // The input-method path as last read.
    void inputMethodShown(const InputMethodStatus& status);

private:
    void buildInputMethodRow(QWidget& rows, QVBoxLayout& column);
    void showInputMethod(const InputMethodStatus& status);
    void showGranted(const QList<bool>& granted);
    void request();
    void openHelp(const HelpOpener& opener);

    PermissionsProbe& m_permissions;
    Actions m_actions;
    QWidget* m_rows = nullptr;
    QLabel* m_inputMethodIcon = nullptr;
    QLabel* m_inputMethodState = nullptr;
    QLabel* m_inputMethodHelp = nullptr;
    QLabel* m_helpNote = nullptr;
    struct Row {
        QLabel* icon = nullptr;
        QLabel* state = nullptr;
    };
    QList<Row> m_rowWidgets;
    QList<bool> m_shown{false, false, false};
    bool m_probeRunning = false;
    bool m_probeAgain = false;
    QTimer m_refreshAfterRequest;
    // The probe asks the X server and the sound server, which can take a while: never on the GUI
    // thread. Declared last so it is finished before anything it reports to goes.
    QThreadPool m_probes;
};
