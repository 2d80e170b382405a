#include "insert/TextInserter.h"

#include "app/AppRules.h"
#include "app/DiagnosticLog.h"
#include "insert/InsertError.h"

#include <QPointer>
#include <QTimer>

namespace {

qint64 byteCount(const ClipboardContents& contents)
{
    qint64 total = 0;
    for (const auto& [format, bytes] : contents) {
        total += bytes.size();
    }
    return total;
}

} // namespace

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

void TextInserter::beginDictation()
{
    auto target = std::make_shared<PressTarget>();
    m_target = target;
    m_activeWindow.confirmActiveWindow([target](const WindowIdentity& front) {
        if (target->window) {
            return;
        }
        target->window = front;
        if (const std::function<void()> known = std::exchange(target->onKnown, {})) {
            known();
        }
    });
}

void TextInserter::insert(const QString& text, bool copyOnly, Done done)
{
    m_waiting.push_back(Job{std::exchange(m_target, nullptr), text, copyOnly, std::move(done)});
    startNext();
}

void TextInserter::startNext()
{
    if (m_busy || m_waiting.empty()) {
        return;
    }
    m_busy = true;
    Job job = std::move(m_waiting.front());
    m_waiting.pop_front();
    deliver(std::move(job));
}

void TextInserter::finish(const Done& done, const ErrorDescription& error)
{
    m_busy = false;
    if (done) {
        done(error);
    }
    startNext();
}

void TextInserter::deliver(Job job)
{
    const QString trimmed = job.text.trimmed();
    if (trimmed.isEmpty()) {
        finish(job.done, InsertErrors::description(InsertError::EmptyText));
        return;
    }
    if (job.copyOnly) {
        m_clipboard.setText(trimmed);
        finish(job.done, std::nullopt);
        return;
    }
    if (!m_keystrokes.canPost()) {
        m_clipboard.setText(trimmed);
        const QString reason = m_keystrokes.unavailableReason();
        const QString message =
            reason.isEmpty() ? InsertErrors::description(InsertError::SyntheticKeysUnavailable) : reason;
        m_log.write(QStringLiteral("paste not posted: no paste keys now; text copied: ") + message);
        finish(job.done, message);
        return;
    }

    if (job.target && !job.target->window) {
        // The desktop has not answered about the press yet; it answers within its deadline.
        std::shared_ptr<PressTarget> target = job.target;
        target->onKnown = [self = QPointer(this), job = std::move(job)]() mutable {
            if (self) {
                self->deliver(std::move(job));
            }
        };
        return;
    }
    const WindowIdentity front = m_activeWindow.activeWindow();
    if (const std::optional<WindowIdentity> target = job.target ? job.target->window : std::nullopt) {
        if (!target->isKnown() || !front.isKnown()) {
            // Without word from the window manager the lock cannot judge; a paste is better than none.
            m_log.write(QStringLiteral("paste target unknown expected=%1 actual=%2; pasting")
                            .arg(target->describe(), front.describe()));
        } else if (target->id != front.id) {
            m_clipboard.setText(trimmed);
            m_log.write(QStringLiteral("paste withheld: focus changed expected=%1 actual=%2; text copied")
                            .arg(target->describe(), front.describe()));
            finish(job.done, InsertErrors::description(InsertError::FocusChanged));
            return;
        }
    }

    // The window decides the strategy before the copy: a terminal gets its own form of the text.
    const QString activeWindowClass = front.windowClass.isEmpty() ? QStringLiteral("unknown") : front.windowClass;
    const AppRule rule = m_rules != nullptr ? m_rules->ruleFor(front) : AppRules::defaults().ruleFor(front.windowClass);
    if (rule.pasteKeys == AppRule::PasteKeys::CopyOnly) {
        m_clipboard.setText(trimmed);
        m_log.write(
            QStringLiteral("paste not posted: the rule for %1 is copy only; text copied").arg(activeWindowClass));
        finish(job.done, std::nullopt);
        return;
    }
    const PasteStrategy strategy = PasteStrategy::forRule(rule, front);
    if (!m_restoreClipboard) {
        putOnClipboard(job, strategy, activeWindowClass, std::nullopt);
        return;
    }
    saveClipboard(
        [self = QPointer(this), job, strategy, activeWindowClass](const std::optional<ClipboardContents>& saved) {
            if (self) {
                self->putOnClipboard(job, strategy, activeWindowClass, saved);
            }
        });
}

void TextInserter::putOnClipboard(const Job& job, const PasteStrategy& strategy, const QString& activeWindowClass,
                                  const std::optional<ClipboardContents>& saved)
{
    m_pendingRestore.reset();
    m_clipboard.setText(strategy.clipboardText(job.text.trimmed()));
    const quint64 clipboardChangeCount = m_clipboard.clipboardChangeCount();

    const std::chrono::milliseconds delay = strategy.delay(m_delays);
    // Fixed log format: "frontmost" and "pasteboardChangeCount" keep their macOS names for log readers.
    m_log.write(QStringLiteral("paste scheduled strategy=%1 frontmost=%2 pasteboardChangeCount=%3 delay=%4")
                    .arg(strategy.name(), activeWindowClass)
                    .arg(clipboardChangeCount)
                    .arg(static_cast<double>(delay.count()) / 1000.0, 0, 'f', 2));
    QTimer::singleShot(delay, this,
                       [this, strategy, clipboardChangeCount, saved] { paste(strategy, clipboardChangeCount, saved); });
    finish(job.done, std::nullopt);
}

void TextInserter::saveClipboard(Saved saved)
{
    // A restore still due from the previous paste: the clipboard holds our own text, and what the
    // user had before that is what belongs back.
    if (m_pendingRestore && m_clipboard.clipboardChangeCount() == m_pendingRestore->clipboardChangeCount &&
        m_clipboard.ownsClipboard()) {
        saved(m_pendingRestore->contents);
        return;
    }
    m_clipboard.readContents(maxRestoreBytes, [self = QPointer(this), saved = std::move(saved)](
                                                  const std::optional<ClipboardContents>& contents) {
        if (!self) {
            return;
        }
        if (!contents) {
            self->m_log.write(
                QStringLiteral("clipboard not saved: over %1 bytes or too slow to read; it will not be restored")
                    .arg(maxRestoreBytes));
        }
        saved(contents);
    });
}

void TextInserter::paste(const PasteStrategy& strategy, quint64 expectedClipboardChangeCount,
                         const std::optional<ClipboardContents>& saved)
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
    if (!posted) {
        // The text stays on the clipboard for a manual paste: nothing is restored over it.
        if (m_onPasteFailed) {
            const QString reason = clipboardIntact ? m_keystrokes.unavailableReason() : QString();
            m_onPasteFailed(!reason.isEmpty()
                                ? reason
                                : InsertErrors::description(clipboardIntact ? PasteFailure::KeystrokesRefused
                                                                            : PasteFailure::ClipboardTaken));
        }
        return;
    }
    // An empty clipboard before has nothing to give back; the text stays.
    if (saved && !saved->isEmpty()) {
        const quint64 serial = ++m_restoreSerial;
        m_pendingRestore = PendingRestore{serial, expectedClipboardChangeCount, *saved};
        QTimer::singleShot(m_delays.restoreClipboard, this, [this, serial] { restoreClipboard(serial); });
    }
}

void TextInserter::restoreClipboard(quint64 serial)
{
    if (!m_pendingRestore || m_pendingRestore->serial != serial) {
        return; // a newer paste took it over
    }
    // Keys still on their way would paste the restored clipboard instead of the text: wait for them,
    // a bounded number of times (each key has its own deadline).
    if (m_keystrokes.keysInFlight()) {
        if (m_pendingRestore->waits < maxRestoreWaits) {
            ++m_pendingRestore->waits;
            QTimer::singleShot(m_delays.restoreClipboard, this, [this, serial] { restoreClipboard(serial); });
            return;
        }
        m_pendingRestore.reset();
        m_log.write(QStringLiteral("clipboard not restored: the paste keys are still on their way"));
        return;
    }
    const PendingRestore pending = *std::exchange(m_pendingRestore, std::nullopt);
    if (m_clipboard.clipboardChangeCount() != pending.clipboardChangeCount || !m_clipboard.ownsClipboard()) {
        m_log.write(QStringLiteral("clipboard not restored: it changed after the paste"));
        return;
    }
    m_clipboard.setContents(pending.contents);
    m_log.write(QStringLiteral("clipboard restored formats=%1 bytes=%2")
                    .arg(pending.contents.size())
                    .arg(byteCount(pending.contents)));
}
