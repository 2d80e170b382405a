#include "insert/ChoosingInserter.h"

#include "app/ActiveWindowClass.h"
#include "app/AppRules.h"
#include "app/ClipboardWriter.h"
#include "app/DiagnosticLog.h"
#include "app/TextUnits.h"
#include "insert/PasteStrategy.h"

#include <QPointer>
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
    auto target = std::make_shared<Target>();
    m_target = target;
    m_inputMethod.focusedContext([self = QPointer(this), target](const std::optional<QString>& context) {
        if (!self) {
            return;
        }
        target->context = context;
        if (!context || !context->isEmpty()) {
            self->noteKnown(target);
            return;
        }
        self->m_inputMethod.recentContext([self, target](const QString& recent) {
            if (self) {
                target->recent = recent;
                self->noteKnown(target);
            }
        });
    });
    m_fallback.beginDictation();
}

void ChoosingInserter::noteKnown(const std::shared_ptr<Target>& target)
{
    target->known = true;
    if (target == m_target && !target->preedit.isEmpty()) {
        showPreedit(target->preedit);
    }
    if (auto onKnown = std::exchange(target->onKnown, nullptr)) {
        onKnown();
    }
}

void ChoosingInserter::showPreedit(const QString& text)
{
    if (!m_target) {
        return;
    }
    const std::shared_ptr<Target> target = m_target;
    target->preedit = text;
    if (!target->known) {
        return; // shown once the add-on has said where
    }
    if (target->context && target->context->isEmpty() && !target->recent.isEmpty()) {
        if (target->askingFocus) {
            return;
        }
        // The key may be up again with the field's focus back: then it is the target after all.
        target->askingFocus = true;
        m_inputMethod.focusedContext([self = QPointer(this), target](const std::optional<QString>& context) {
            target->askingFocus = false;
            if (!self || self->m_target != target || !target->context || !target->context->isEmpty()) {
                return;
            }
            if (context && *context == target->recent) {
                target->context = std::exchange(target->recent, QString());
                self->applyPreedit(*target);
            }
        });
        return;
    }
    applyPreedit(*target);
}

void ChoosingInserter::applyPreedit(Target& target)
{
    if (!target.context || target.context->isEmpty()) {
        return;
    }
    if (target.preedit.isEmpty()) {
        clearPreedit(target);
        return;
    }
    m_inputMethod.setPreedit(target.preedit, *target.context);
    target.preeditShown = true;
}

void ChoosingInserter::clearPreedit()
{
    if (m_target) {
        m_target->preedit.clear();
        clearPreedit(*m_target);
    }
}

void ChoosingInserter::clearPreedit(Target& target)
{
    if (target.preeditShown && target.context) {
        m_inputMethod.setPreedit(QString(), *target.context);
    }
    target.preeditShown = false;
}

void ChoosingInserter::insert(const QString& text, bool copyOnly, Done done)
{
    std::shared_ptr<Target> target = std::exchange(m_target, nullptr);
    if (!target) {
        // No beginDictation(): nothing is known of a field, so the clipboard path decides.
        target = std::make_shared<Target>();
        target->known = true;
    }
    m_waiting.push_back(Job{std::move(target), text, copyOnly, std::move(done)});
    startNext();
}

void ChoosingInserter::startNext()
{
    if (m_busy || m_waiting.empty()) {
        return;
    }
    Target& target = *m_waiting.front().target;
    if (!target.known) {
        target.onKnown = [self = QPointer(this)] {
            if (self) {
                self->startNext();
            }
        };
        return;
    }
    m_busy = true;
    Job job = std::move(m_waiting.front());
    m_waiting.pop_front();
    decide(std::move(job));
}

void ChoosingInserter::decide(Job job)
{
    Target& target = *job.target;
    if (!target.context) {
        insertThroughFallback(std::move(job), QStringLiteral("input method not available"));
        return;
    }
    if (target.context->isEmpty()) {
        const QString recent = std::exchange(target.recent, QString());
        if (recent.isEmpty()) {
            insertThroughFallback(std::move(job), QStringLiteral("no focused input context"));
            return;
        }
        m_inputMethod.focusedContext(
            [self = QPointer(this), job, recent](const std::optional<QString>& context) mutable {
                if (!self) {
                    return;
                }
                if (!context || *context != recent) {
                    self->insertThroughFallback(std::move(job), QStringLiteral("no focused input context"));
                    return;
                }
                // The hotkey's grab had taken the focus at the key-down; it is back in the same field.
                job.target->context = recent;
                self->decide(std::move(job));
            });
        return;
    }
    if (job.copyOnly || job.text.trimmed().isEmpty()) {
        clearPreedit(target);
        target.context.reset();
        const QString reason = job.copyOnly ? QStringLiteral("copy only") : QStringLiteral("empty text");
        insertThroughFallback(std::move(job), reason);
        return;
    }
    // The window rules still hold: a remote-desktop client gets its delayed paste, and a terminal
    // never receives a line break, which would run what stands before it.
    // Without an X11 window (a Wayland client) the input context's own program name stands in.
    WindowIdentity window = m_activeWindow.activeWindow();
    if (!window.windowClass.isEmpty()) {
        commitTo(std::move(job), window);
        return;
    }
    m_inputMethod.focusedProgram([self = QPointer(this), job, window](const QString& program) mutable {
        if (self) {
            window.windowClass = program;
            self->commitTo(std::move(job), window);
        }
    });
}

void ChoosingInserter::commitTo(Job job, const WindowIdentity& window)
{
    Target& target = *job.target;
    const AppRule rule =
        m_rules != nullptr ? m_rules->ruleFor(window) : AppRules::defaults().ruleFor(window.windowClass);
    if (rule.pasteKeys == AppRule::PasteKeys::CopyOnly) {
        clearPreedit(target);
        target.context.reset();
        insertThroughFallback(std::move(job), QStringLiteral("copy-only rule"));
        return;
    }
    const PasteStrategy strategy = PasteStrategy::forRule(rule, window);
    if (strategy.kind == PasteStrategy::Kind::RemoteDesktop) {
        clearPreedit(target);
        target.context.reset();
        insertThroughFallback(std::move(job), QStringLiteral("remote-desktop window"));
        return;
    }
    const QString committed = strategy.clipboardText(job.text.trimmed());
    const QString context = *target.context;
    // A successful commit replaces the pre-edit in one step.
    target.preeditShown = false;
    m_inputMethod.commit(committed, context,
                         [self = QPointer(this), job, committed, context](InputMethodPath::CommitResult result) {
                             if (self) {
                                 self->commitAnswered(job, committed, context, result);
                             }
                         });
}

void ChoosingInserter::commitAnswered(const Job& job, const QString& committed, const QString& context,
                                      InputMethodPath::CommitResult result)
{
    job.target->context.reset();
    const QString characters = QString::number(TextUnits::graphemeCount(committed));
    switch (result) {
    case InputMethodPath::CommitResult::Committed:
        m_log.write(QStringLiteral("insert strategy=%1 result=committed characters=%2").arg(strategyName, characters));
        finish(job.done, std::nullopt);
        return;
    case InputMethodPath::CommitResult::FocusChanged:
        m_clipboard.setText(job.text.trimmed());
        m_log.write(QStringLiteral("insert strategy=%1 result=focus-changed copied=true characters=%2")
                        .arg(strategyName, characters));
        // After the coordinator has shown its own outcome, like a paste that failed later.
        QTimer::singleShot(0, this, [this] {
            if (m_onPasteFailed) {
                m_onPasteFailed(focusChangedMessage);
            }
        });
        finish(job.done, std::nullopt);
        return;
    case InputMethodPath::CommitResult::Refused:
        insertThroughFallback(job, QStringLiteral("input method refused the text"));
        return;
    case InputMethodPath::CommitResult::Unavailable:
        break;
    }
    // The add-on may have gone away with the pre-edit shown; a clear costs nothing if it has.
    m_inputMethod.setPreedit(QString(), context);
    insertThroughFallback(job, QStringLiteral("input method did not answer"));
}

void ChoosingInserter::insertThroughFallback(Job job, const QString& reason)
{
    m_log.write(
        QStringLiteral("insert strategy=%1 result=not-used reason=%2; using clipboard").arg(strategyName, reason));
    m_fallback.insert(job.text, job.copyOnly, [self = QPointer(this), done = job.done](const ErrorDescription& error) {
        if (self) {
            self->finish(done, error);
        }
    });
}

void ChoosingInserter::finish(const Done& done, const ErrorDescription& error)
{
    m_busy = false;
    if (done) {
        done(error);
    }
    startNext();
}
