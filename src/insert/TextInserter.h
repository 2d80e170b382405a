#pragma once

#include "app/Inserter.h"
#include "insert/ActiveWindowClass.h"
#include "insert/ClipboardWriter.h"
#include "insert/KeystrokePoster.h"
#include "insert/PasteStrategy.h"

#include <QObject>

class DiagnosticLog;

// Delivers the dictated text: always onto the clipboard and, unless copy-only, into the focused
// window by synthetic paste keystrokes a moment later (longer for a remote-desktop client). The
// keys are posted only while the clipboard still holds this text; a paste that is not posted
// after all is logged as such and reported to the paste-failed handler.
class TextInserter final : public QObject, public Inserter {
    Q_OBJECT
public:
    TextInserter(ClipboardWriter& clipboard, KeystrokePoster& keystrokes, const ActiveWindowClass& activeWindow,
                 DiagnosticLog& log, PasteDelays delays = {}, QObject* parent = nullptr);

    ErrorDescription insert(const QString& text, bool copyOnly) override;
    void setOnPasteFailed(std::function<void(const QString&)> handler) override
    {
        m_onPasteFailed = std::move(handler);
    }
    // The clipboard path has nowhere to show interim text.
    void beginDictation() override {}
    void showPreedit(const QString&) override {}
    void clearPreedit() override {}

private:
    void paste(const PasteStrategy& strategy, quint64 expectedClipboardChangeCount);

    ClipboardWriter& m_clipboard;
    KeystrokePoster& m_keystrokes;
    const ActiveWindowClass& m_activeWindow;
    DiagnosticLog& m_log;
    PasteDelays m_delays;
    std::function<void(const QString&)> m_onPasteFailed;
};
