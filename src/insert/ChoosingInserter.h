#pragma once

#include "app/Inserter.h"
#include "app/InputMethodPath.h"
#include "insert/InsertError.h"

#include <QObject>
#include <optional>

class ActiveWindowClass;
class ClipboardWriter;
class DiagnosticLog;

// Chooses the path for each dictation. When our fcitx5 add-on answers and an input context had
// the focus at the key-down, the text is committed there and the clipboard is left alone;
// otherwise the clipboard + keystroke inserter does the work. A focus that moved to another
// context in between gets nothing: the text is copied instead and the user told so.
class ChoosingInserter final : public QObject, public Inserter {
    Q_OBJECT
public:
    // The same words as the clipboard path's when the window changed.
    static inline const QString focusChangedMessage = InsertErrors::description(InsertError::FocusChanged);

    ChoosingInserter(InputMethodPath& inputMethod, Inserter& fallback, ClipboardWriter& clipboard,
                     const ActiveWindowClass& activeWindow, DiagnosticLog& log, QObject* parent = nullptr);

    ErrorDescription insert(const QString& text, bool copyOnly) override;
    void setOnPasteFailed(std::function<void(const QString&)> handler) override;
    void beginDictation() override;
    void showPreedit(const QString& text) override;
    void clearPreedit() override;

private:
    ErrorDescription insertThroughFallback(const QString& text, bool copyOnly, const QString& reason);

    InputMethodPath& m_inputMethod;
    Inserter& m_fallback;
    ClipboardWriter& m_clipboard;
    const ActiveWindowClass& m_activeWindow;
    DiagnosticLog& m_log;
    std::function<void(const QString&)> m_onPasteFailed;
    // The context focused at the key-down: nothing when the add-on did not answer, "" for none.
    std::optional<QString> m_context;
    // With no focused context at the key-down: the one the key grab took the focus from, if any.
    // The text goes there only if the focus is back in it; otherwise the clipboard path decides.
    QString m_recentContext;
    bool m_preeditShown = false;
};
