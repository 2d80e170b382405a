#include "insert/ChoosingInserter.h"

#include "app/ActiveWindowClass.h"
#include "app/ClipboardWriter.h"
#include "app/DiagnosticLog.h"
#include "app/TextUnits.h"
#include "insert/PasteStrategy.h"

#include <QTimer>

namespace {

const QString strategyName = QStringLiteral("input-method-commit");

} // namespace

ChoosingInserter::ChoosingInserter(InputMethodPath& inputMethod, Inserter& fallback, ClipboardWriter& clipboard,
                                   const ActiveWindowClass& activeWindow, DiagnosticLog& log, QObject* parent)
    : QObject(parent)
    , m_inputMethod(inputMethod)
    , m_fallback(fallback)
    , m_clipboard(clipboard)
    , m_activeWindow(activeWindow)
    , m_log(log)
{
}

void ChoosingInserter::setOnPasteFailed(std::function<void(const QString&)> handler)
{
    m_onPasteFailed = handler;
    m_fallback.setOnPasteFailed(std::move(handler));
}

void ChoosingInserter::beginDictation()
{
    clearPreedit();
    m_context = m_inputMethod.focusedContext();
    m_recentContext = m_context && m_context->isEmpty() ? m_inputMethod.recentContext() : QString();
    m_fallback.beginDictation();
}

void ChoosingInserter::showPreedit(const QString& text)
{
    if (m_context && m_context->isEmpty() && !m_recentContext.isEmpty() &&
        m_inputMethod.focusedContext() == m_recentContext) {
        // The key is up again and the field has its focus back: it is the target after all.
        m_context = std::exchange(m_recentContext, QString());
    }
    if (!m_context || m_context->isEmpty()) {
        return;
    }
    if (text.isEmpty()) {
        clearPreedit();
        return;
    }
    m_inputMethod.setPreedit(text, *m_context);
    m_preeditShown = true;
}

void ChoosingInserter::clearPreedit()
{
    if (m_preeditShown && m_context) {
        m_inputMethod.setPreedit(QString(), *m_context);
    }
    m_preeditShown = false;
}

ErrorDescription ChoosingInserter::insert(const QString& text, bool copyOnly)
{
    const std::optional<QString> context = std::exchange(m_context, std::nullopt);
    if (!context) {
        return insertThroughFallback(text, copyOnly, QStringLiteral("input method not available"));
    }
    if (context->isEmpty()) {
        const QString recent = std::exchange(m_recentContext, QString());
        if (recent.isEmpty() || m_inputMethod.focusedContext() != recent) {
            return insertThroughFallback(text, copyOnly, QStringLiteral("no focused input context"));
        }
        // The hotkey's grab had taken the focus at the key-down; it is back in the same field.
        m_context = recent;
        return insert(text, copyOnly);
    }
    // Put back so the pre-edit can still be cleared on the paths below.
    m_context = context;
    const QString trimmed = text.trimmed();
    if (copyOnly || trimmed.isEmpty()) {
        clearPreedit();
        m_context.reset();
        return insertThroughFallback(text, copyOnly,
                                     copyOnly ? QStringLiteral("copy only") : QStringLiteral("empty text"));
    }
    // The window rules still hold: a remote-desktop client gets its delayed paste, and a terminal
    // never receives a line break, which would run what stands before it.
    // Without an X11 window (a Wayland client) the input context's own program name stands in.
    WindowIdentity window = m_activeWindow.activeWindow();
    if (window.windowClass.isEmpty()) {
        window.windowClass = m_inputMethod.focusedProgram();
    }
    const PasteStrategy strategy = PasteStrategy::forWindow(window);
    if (strategy.kind == PasteStrategy::Kind::RemoteDesktop) {
        clearPreedit();
        m_context.reset();
        return insertThroughFallback(text, copyOnly, QStringLiteral("remote-desktop window"));
    }
    const QString committed = strategy.clipboardText(trimmed);
    // A successful commit replaces the pre-edit in one step.
    m_preeditShown = false;
    const InputMethodPath::CommitResult result = m_inputMethod.commit(committed, *context);
    m_context.reset();
    const QString characters = QString::number(TextUnits::graphemeCount(committed));
    switch (result) {
    case InputMethodPath::CommitResult::Committed:
        m_log.write(QStringLiteral("insert strategy=%1 result=committed characters=%2").arg(strategyName, characters));
        return std::nullopt;
    case InputMethodPath::CommitResult::FocusChanged: {
        m_clipboard.setText(trimmed);
        m_log.write(QStringLiteral("insert strategy=%1 result=focus-changed copied=true characters=%2")
                        .arg(strategyName, characters));
        // After the coordinator has shown its own outcome, like a paste that failed later.
        QTimer::singleShot(0, this, [this] {
            if (m_onPasteFailed) {
                m_onPasteFailed(focusChangedMessage);
            }
        });
        return std::nullopt;
    }
    case InputMethodPath::CommitResult::Refused:
        return insertThroughFallback(text, copyOnly, QStringLiteral("input method refused the text"));
    case InputMethodPath::CommitResult::Unavailable:
        break;
    }
    // The add-on may have gone away with the pre-edit shown; a clear costs nothing if it has.
    m_inputMethod.setPreedit(QString(), *context);
    return insertThroughFallback(text, copyOnly, QStringLiteral("input method did not answer"));
}

ErrorDescription ChoosingInserter::insertThroughFallback(const QString& text, bool copyOnly, const QString& reason)
{
    m_log.write(
        QStringLiteral("insert strategy=%1 result=not-used reason=%2; using clipboard").arg(strategyName, reason));
    return m_fallback.insert(text, copyOnly);
}
