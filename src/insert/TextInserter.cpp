#include "insert/TextInserter.h"

#include "app/DiagnosticLog.h"
#include "insert/InsertError.h"

#include <QTimer>

TextInserter::TextInserter(ClipboardWriter& clipboard, KeystrokePoster& keystrokes,
                           const ActiveWindowClass& activeWindow, DiagnosticLog& log, PasteDelays delays,
                           QObject* parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    , m_keystrokes(keystrokes)
    , m_activeWindow(activeWindow)
    , m_log(log)
    , m_delays(delays)
{
}

ErrorDescription TextInserter::insert(const QString& text, bool copyOnly)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return InsertErrors::description(InsertError::EmptyText);
    }
    if (copyOnly) {
        m_clipboard.setText(trimmed);
        return std::nullopt;
    }
    if (!m_keystrokes.canPost()) {
        m_clipboard.setText(trimmed);
        return InsertErrors::description(InsertError::SyntheticKeysUnavailable);
    }

    // The window decides the strategy before the copy: a terminal gets its own form of the text.
    QString activeWindowClass = m_activeWindow.activeWindowClass();
    if (activeWindowClass.isEmpty()) {
        activeWindowClass = QStringLiteral("unknown");
    }
    const PasteStrategy strategy = PasteStrategy::forWindowClass(activeWindowClass);
    m_clipboard.setText(strategy.clipboardText(trimmed));
    const quint64 clipboardChangeCount = m_clipboard.clipboardChangeCount();

    const std::chrono::milliseconds delay = strategy.delay(m_delays);
    // Fixed log format: "frontmost" and "pasteboardChangeCount" keep their macOS names for log readers.
    m_log.write(QStringLiteral("paste scheduled strategy=%1 frontmost=%2 pasteboardChangeCount=%3 delay=%4")
                    .arg(strategy.name(), activeWindowClass)
                    .arg(clipboardChangeCount)
                    .arg(static_cast<double>(delay.count()) / 1000.0, 0, 'f', 2));
    QTimer::singleShot(delay, this, [this, strategy, clipboardChangeCount] { paste(strategy, clipboardChangeCount); });
    return std::nullopt;
}

void TextInserter::paste(const PasteStrategy& strategy, quint64 expectedClipboardChangeCount)
{
    // Another copy in the meantime (another program's, or a newer dictation of ours) means the
    // keys would paste something other than this text.
    const bool clipboardIntact =
        m_clipboard.clipboardChangeCount() == expectedClipboardChangeCount && m_clipboard.ownsClipboard();
    const bool posted = clipboardIntact && m_keystrokes.postPaste(strategy.withShift());
    // Fixed log format, as above.
    m_log.write(QStringLiteral("paste posted strategy=%1 result=%2 pasteboardChangeCount=%3")
                    .arg(strategy.name(), posted ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(m_clipboard.clipboardChangeCount()));
    if (!posted && m_onPasteFailed) {
        m_onPasteFailed(InsertErrors::description(clipboardIntact ? PasteFailure::KeystrokesRefused
                                                                  : PasteFailure::ClipboardTaken));
    }
}
