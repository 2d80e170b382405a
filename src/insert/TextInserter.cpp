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
    m_clipboard.setText(trimmed);
    const quint64 changeCount = m_clipboard.changeCount();
    if (copyOnly) {
        return std::nullopt;
    }
    if (!m_keystrokes.canPost()) {
        return InsertErrors::description(InsertError::AccessibilityPermission);
    }

    QString windowClass = m_activeWindow.activeWindowClass();
    if (windowClass.isEmpty()) {
        windowClass = QStringLiteral("unknown");
    }
    const PasteStrategy strategy = PasteStrategy::forWindowClass(windowClass);
    const std::chrono::milliseconds delay = strategy.delay(m_delays);
    m_log.write(QStringLiteral("paste scheduled strategy=%1 frontmost=%2 pasteboardChangeCount=%3 delay=%4")
                    .arg(strategy.name(), windowClass)
                    .arg(changeCount)
                    .arg(static_cast<double>(delay.count()) / 1000.0, 0, 'f', 2));
    QTimer::singleShot(delay, this, [this, strategy] { paste(strategy); });
    return std::nullopt;
}

void TextInserter::paste(const PasteStrategy& strategy)
{
    const bool posted = m_keystrokes.postPaste(strategy.withShift());
    m_log.write(QStringLiteral("paste posted strategy=%1 result=%2 pasteboardChangeCount=%3")
                    .arg(strategy.name(), posted ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(m_clipboard.changeCount()));
}
