#include "app/PasteAgain.h"

#include "app/DiagnosticLog.h"
#include "app/DictationHistory.h"
#include "app/DictationPresenter.h"
#include "app/DictationSettings.h"
#include "app/Inserter.h"
#include "app/OutsideText.h"
#include "app/TextUnits.h"

#include <QPointer>
#include <memory>
#include <optional>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

PasteAgain::PasteAgain(Parts parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
}

PasteLastResult PasteAgain::run()
{
    struct Answer {
        bool returned = false;
        std::optional<PasteLastResult> result;
    };
    const auto answer = std::make_shared<Answer>();
    run([answer](PasteLastResult result) {
        if (!answer->returned) {
            answer->result = result;
        }
    });
    answer->returned = true;
    return answer->result.value_or(PasteLastResult::Pasted);
}

void PasteAgain::run(Done done)
{
    const DictationState state = m_parts.state();
    const bool recording = state == DictationState::Recording || state == DictationState::LatchedRecording;
    m_parts.log.write(QStringLiteral("paste last requested recording=") + boolText(recording) +
                      QStringLiteral(" processing=") + boolText(state == DictationState::Processing));
    if (state != DictationState::Idle) {
        m_parts.presenter.showPasteLastBusy();
        done(PasteLastResult::Busy);
        return;
    }
    const QString text = OutsideText::cleanForInsertion(m_parts.history.newestCompletedText());
    if (text.trimmed().isEmpty()) {
        m_parts.log.write(QStringLiteral("paste last refused: no completed text"));
        m_parts.presenter.showNothingToPasteAgain();
        done(PasteLastResult::NothingToPaste);
        return;
    }
    // The window in front now is the target, as at the start of a dictation.
    m_parts.inserter.beginDictation();
    const bool copyOnly = m_parts.settings.copyOnly();
    m_parts.inserter.insert(
        text, copyOnly, [self = QPointer(this), text, copyOnly, done = std::move(done)](const ErrorDescription& error) {
            if (!self) {
                return;
            }
            self->m_parts.log.write(QStringLiteral("paste last characters=") +
                                    QString::number(TextUnits::graphemeCount(text)) + QStringLiteral(" copyOnly=") +
                                    boolText(copyOnly) + QStringLiteral(" result=") +
                                    (error ? QStringLiteral("error") : QStringLiteral("ok")));
            const bool delivered = self->m_parts.presenter.showPasteLastResult(text, error, copyOnly);
            done(delivered ? PasteLastResult::Pasted : PasteLastResult::NotDelivered);
        });
}
