#pragma once

#include "app/ActiveWindowClass.h"
#include "app/InputMethodPath.h"
#include "app/Inserter.h"
#include "insert/InsertError.h"

#include <QObject>
#include <deque>
#include <memory>
#include <optional>

class ActiveWindowClass;
class AppRuleBook;
class ClipboardWriter;
class DiagnosticLog;
struct PasteStrategy;

// Chooses the path for each dictation. When our fcitx5 add-on answers and an input context had
// the focus at the key-down, the text is committed there and the clipboard is left alone;
// otherwise the clipboard + keystroke inserter does the work. A focus that moved to another
// context in between gets nothing: the text is copied instead and the user told so.
// The add-on's answers arrive as events; an insertion waits for the answers it needs (each has
// the path's deadline) and insertions are carried out one after another.
class ChoosingInserter final : public QObject, public Inserter {
    Q_OBJECT
public:
    // The same words as the clipboard path's when the window changed.
    static inline const QString focusChangedMessage = InsertErrors::description(InsertError::FocusChanged);

    ChoosingInserter(InputMethodPath& inputMethod, Inserter& fallback, ClipboardWriter& clipboard,
                     const ActiveWindowClass& activeWindow, DiagnosticLog& log, QObject* parent = nullptr);

    void insert(const QString& text, bool copyOnly, Done done) override;
    void setOnPasteFailed(std::function<void(const QString&)> handler) override;
    void beginDictation() override;
    void showPreedit(const QString& text) override;
    void clearPreedit() override;
    // The per-application rules; none uses the built-in ones.
    void setAppRules(const AppRuleBook* rules) { m_rules = rules; }

private:
    // What the input method said about the field at beginDictation(), filled in as answers come.
    struct Target {
        // Every answer beginDictation() asked for is in.
        bool known = false;
        // The context focused at the key-down: nothing when the add-on did not answer, "" for none.
        std::optional<QString> context;
        // With no focused context at the key-down: the one the key grab took the focus from, if
        // any. The text goes there only if the focus is back in it; otherwise the clipboard path
        // decides.
        QString recent;
        // A question whether the focus is back in recent is under way.
        bool askingFocus = false;
        bool preeditShown = false;
        // The latest interim text asked for, shown once the context is known.
        QString preedit;
        std::function<void()> onKnown;
    };
    struct Job {
        std::shared_ptr<Target> target;
        QString text;
        bool copyOnly = false;
        Done done;
    };

    void noteKnown(const std::shared_ptr<Target>& target);
    void applyPreedit(Target& target);
    void clearPreedit(Target& target);
    void startNext();
    void decide(Job job);
    void commitTo(Job job, const WindowIdentity& window);
    void commitAnswered(const Job& job, const QString& committed, const QString& context,
                        InputMethodPath::CommitResult result);
    void insertThroughFallback(Job job, const QString& reason);
    void finish(const Done& done, const ErrorDescription& error);

    InputMethodPath& m_inputMethod;
    Inserter& m_fallback;
    ClipboardWriter& m_clipboard;
    const ActiveWindowClass& m_activeWindow;
    DiagnosticLog& m_log;
    std::function<void(const QString&)> m_onPasteFailed;
    const AppRuleBook* m_rules = nullptr;
    // The dictation under way since beginDictation(); handed to its insertion by insert().
    std::shared_ptr<Target> m_target;
    std::deque<Job> m_waiting;
    bool m_busy = false;
};
