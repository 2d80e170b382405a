#pragma once

#include "app/ActiveWindowClass.h"
#include "app/ClipboardWriter.h"
#include "app/Inserter.h"
#include "app/KeystrokePoster.h"
#include "insert/PasteStrategy.h"

#include <QObject>
#include <deque>
#include <memory>
#include <optional>

class AppRuleBook;
class DiagnosticLog;

// Delivers the dictated text: always onto the clipboard and, unless copy-only, into the focused
// window by synthetic paste keystrokes a moment later (longer for a remote-desktop client). The
// keys are posted only while the clipboard still holds this text; a paste that is not posted
// after all is logged as such and reported to the paste-failed handler.
// The window in front at beginDictation() is the target: if another one is in front when the text
// arrives, the text is only copied. With clipboard restore on, what the clipboard held before is
// put back a while after a posted paste, unless someone copied something else meanwhile; reading
// it is the one step that waits for another program (within the clipboard's read deadline), and
// insertions are carried out one after another.
class TextInserter final : public QObject, public Inserter {
    Q_OBJECT
public:
    // Clipboard contents larger than this are not kept for restoring.
    static constexpr qint64 maxRestoreBytes = 8 * 1024 * 1024;

    TextInserter(ClipboardWriter& clipboard, KeystrokePoster& keystrokes, const ActiveWindowClass& activeWindow,
                 DiagnosticLog& log, PasteDelays delays = {}, QObject* parent = nullptr);

    void insert(const QString& text, bool copyOnly, Done done) override;
    void setOnPasteFailed(std::function<void(const QString&)> handler) override
    {
        m_onPasteFailed = std::move(handler);
    }
    // Notes the window in front: the one the text is for, as the desktop confirms it (an insertion
    // asked for before that answer waits for it; the answer has its own deadline).
    void beginDictation() override;
    // The clipboard path has nowhere to show interim text.
    void showPreedit(const QString&) override {}
    void clearPreedit() override {}

    void setRestoreClipboard(bool restore) { m_restoreClipboard = restore; }
    // The per-application rules that choose the paste keys; none uses the built-in ones.
    void setAppRules(const AppRuleBook* rules) { m_rules = rules; }

private:
    // The window locked at the press, filled in when the desktop has answered.
    struct PressTarget {
        std::optional<WindowIdentity> window;
        std::function<void()> onKnown;
    };
    struct Job {
        std::shared_ptr<PressTarget> target;
        QString text;
        bool copyOnly = false;
        Done done;
    };
    using Saved = std::function<void(const std::optional<ClipboardContents>& saved)>;

    void startNext();
    // Whatever can be settled without the clipboard's owner; calls finish() or putOnClipboard().
    void deliver(Job job);
    void putOnClipboard(const Job& job, const PasteStrategy& strategy, const QString& activeWindowClass,
                        const std::optional<ClipboardContents>& saved);
    void finish(const Done& done, const ErrorDescription& error);
    // What to put back after the paste, taken before our text goes onto the clipboard.
    void saveClipboard(Saved saved);
    void paste(const PasteStrategy& strategy, quint64 expectedClipboardChangeCount,
               const std::optional<ClipboardContents>& saved);
    void restoreClipboard(quint64 serial);

    ClipboardWriter& m_clipboard;
    KeystrokePoster& m_keystrokes;
    const ActiveWindowClass& m_activeWindow;
    DiagnosticLog& m_log;
    PasteDelays m_delays;
    std::function<void(const QString&)> m_onPasteFailed;
    bool m_restoreClipboard = false;
    const AppRuleBook* m_rules = nullptr;
    // Noted by beginDictation(), used by the next insert() only.
    std::shared_ptr<PressTarget> m_target;
    std::deque<Job> m_waiting;
    bool m_busy = false;

    // A restore waiting for its moment: the earlier contents, to go back only while the clipboard
    // still holds the pasted text (change count unchanged, still ours).
    struct PendingRestore {
        quint64 serial = 0;
        quint64 clipboardChangeCount = 0;
        ClipboardContents contents;
        int waits = 0;
    };
    // How many restore delays the clipboard waits for paste keys still on their way.
    static constexpr int maxRestoreWaits = 10;
    std::optional<PendingRestore> m_pendingRestore;
    quint64 m_restoreSerial = 0;
};
