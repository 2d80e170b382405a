#pragma once

#include "accessibility/AtspiFocusTracker.h"
#include "app/ActiveWindowClass.h"

#include <QMutex>
#include <QObject>
#include <QThread>

class DiagnosticLog;

// The front window and whether its focused widget is a terminal, as the accessibility bus tells
// them, for sessions whose compositor does not say (GNOME, KDE Plasma under Wayland). The bus is
// followed on a thread of its own; activeWindow() only reads what was learnt last, so it never
// waits. Unknown (id 0) until the bus has said which window is active, and again whenever the
// window in front stops being active without another accessible window taking its place.
class AccessibleActiveWindow final : public QObject, public ActiveWindowClass {
    Q_OBJECT

public:
    explicit AccessibleActiveWindow(DiagnosticLog& log, AtspiFocusTracker::Deadlines deadlines = {},
                                    QObject* parent = nullptr);
    // Waits for the thread, at most one call's deadline.
    ~AccessibleActiveWindow() override;

    WindowIdentity activeWindow() const override;
    // Asks the bus on the tracker's thread; answers on the GUI thread, and at the latest after
    // confirmDeadline() with what was learnt last.
    void confirmActiveWindow(Confirmed answer) const override;
    // The tracker may be busy with one event's calls before it gets to the question.
    std::chrono::milliseconds confirmDeadline() const { return 2 * m_deadlines.budget + m_deadlines.call; }

private:
    void note(const QString& line);

    DiagnosticLog& m_log;
    const AtspiFocusTracker::Deadlines m_deadlines;
    QThread m_thread;
    AtspiFocusTracker* m_tracker = nullptr;
    mutable QMutex m_mutex;
    WindowIdentity m_front;
};
