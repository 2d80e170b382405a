#pragma once

#include "app/ActiveWindowClass.h"
#include "app/AppSection.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class DiagnosticLog;

// The main window a start shows, shown at most once and never over the user's work: the window in
// front is noted as the start begins, and if by the time our window is ready to appear the user has
// turned to another one, ours is not shown at all (a compositor that focuses every new window, as
// sway does, would otherwise take the focus from the window the user chose, and the next dictation
// would be pasted into our page). The window is then a click on the tray icon away.
class StartWindowGate final : public QObject {
    Q_OBJECT

public:
    // Shows the main window, on the given page or, without one, on the page chosen last.
    using Show = std::function<void(std::optional<AppSection> page)>;

    StartWindowGate(const ActiveWindowClass& front, Show show, DiagnosticLog& log, QObject* parent = nullptr);

    // How long the first showing waits before it is made, standing in for a machine busy enough
    // that it came seconds after the start; none by default.
    void setHoldBack(std::chrono::milliseconds holdBack) { m_holdBack.setInterval(holdBack); }

    // The start begins: the window in front now is the one the user started us from.
    void noteStart();
    // The start's one showing. A second call while the first waits only changes the page.
    void showOnce(std::optional<AppSection> page);
    // Whether the start's showing is still to come.
    bool pending() const { return m_state == State::Waiting || m_state == State::Deciding; }

Q_SIGNALS:
    // The start's showing was decided: shown, or held back because the user turned elsewhere.
    void decided(bool shown);

private:
    enum class State { Idle, Waiting, Deciding, Done };

    void decide();
    void decideWith(const WindowIdentity& now);

    const ActiveWindowClass& m_front;
    Show m_show;
    DiagnosticLog& m_log;
    QTimer m_holdBack;
    State m_state = State::Idle;
    std::optional<AppSection> m_page;
    // Unset until the desktop answered about the start.
    std::optional<WindowIdentity> m_atStart;
    bool m_askedAtStart = false;
    std::optional<WindowIdentity> m_waitingNow;
};
