#include "app/DictationPipeline.h"

#include "app/Clock.h"
#include "app/DiagnosticLog.h"
#include "app/DictationHistory.h"
#include "app/DictationSettings.h"
#include "app/FinalTextShaper.h"
#include "app/Inserter.h"
#include "app/MicrophonePermission.h"
#include "app/OutsideText.h"
#include "app/PolishAcceptance.h"
#include "app/PolishClient.h"
#include "app/RecognitionClient.h"
#include "app/Recorder.h"
#include "app/TextUnits.h"
#include "app/VocabularySource.h"

#include <QPointer>
#include <atomic>
#include <memory>
#include <utility>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString seconds3(double value)
{
    return QString::asprintf("%.3f", value);
}

QString count(const QString& text)
{
    return QString::number(TextUnits::graphemeCount(text));
}

using PolishNote = DictationPresenter::PolishNote;

} // namespace

DictationPipeline::DictationPipeline(PipelineComponents components, DictationPresenter& presenter, QObject* parent)
    : QObject(parent)
    , m_c(std::move(components))
    , m_presenter(presenter)
    , m_pasteAgain({m_c.settings, m_c.history, m_c.inserter, m_c.log, m_presenter, [this] { return m_state; }})
    , m_latency(m_c.clock)
    , m_endWatch(m_c.clock)
{
    m_c.inserter.setOnPasteFailed([this](const QString& message) { handlePasteFailed(message); });
    m_recordingCardWait.setSingleShot(true);
    m_recordingCardWait.setInterval(defaultRecordingCardWait);
    connect(&m_recordingCardWait, &QTimer::timeout, this, &DictationPipeline::showRecordingCard);
    connect(&m_endWatch, &RecordingEndWatch::ended, this, &DictationPipeline::handleRecordingEnded);
    connect(&m_endWatch, &RecordingEndWatch::noteChanged, this, &DictationPipeline::showRecordingNote);
}

DictationPipeline::~DictationPipeline()
{
    // The inserter outlives us; nothing it queues may reach a destroyed pipeline.
    m_c.inserter.setOnPasteFailed({});
}

double DictationPipeline::recordingSeconds() const
{
    if (!m_recordingStartedAt) {
        return 0.0;
    }
    return double(m_recordingStartedAt->msecsTo(m_c.clock.now())) / 1000.0;
}

void DictationPipeline::setState(State state)
{
    if (state == m_state) {
        return;
    }
    m_state = state;
    Q_EMIT stateChanged(state);
    if (state == State::Idle && !m_settlesOnInsertion) {
        Q_EMIT dictationSettled();
    }
}

void DictationPipeline::begin()
{
    if (m_state != State::Idle) {
        return;
    }
    if (!m_c.settings.isConfigured()) {
        m_c.log.write(QStringLiteral("pipeline blocked: API key not configured"));
        m_presenter.askForSpeechKey();
        return;
    }
    if (!m_c.microphone.isAuthorized()) {
        m_c.log.write(QStringLiteral("pipeline blocked: microphone permission missing; requesting"));
        QPointer<DictationPipeline> self(this);
        m_c.microphone.requestAccess([self](bool granted) {
            if (!self) {
                return;
            }
            self->m_c.log.write(QStringLiteral("microphone permission callback granted=") + boolText(granted));
            if (granted) {
                Q_EMIT self->microphoneGranted();
            } else {
                self->showError(DictationPresenter::microphoneRefused());
            }
        });
        return;
    }
    startRecording();
}

void DictationPipeline::startRecording()
{
    setState(State::Recording);
    m_captureNotice.clear();
    m_recordingStartedAt = m_c.clock.now();
    m_latency.pressed();
    m_activeHistoryID.reset();
    m_latestPartialTranscript.clear();
    m_endCause.reset();
    m_recordingNote.clear();
    m_endWatch.begin({.limit = m_c.settings.recordingLimit(), .silence = m_c.settings.silenceAutoEnd()},
                     *m_recordingStartedAt);

    // The microphone comes first: whatever the first press after start-up pays for (the settings'
    // keyring write, the card's first showing, its fonts, the tray's first recording picture) must
    // not hold up capture, or the first words are lost.
    QPointer<DictationPipeline> self(this);
    m_c.recognizer.setOnPartial([self](const QString& text) {
        if (self) {
            self->handlePartial(text);
        }
    });
    m_c.recognizer.start(m_c.settings.recognitionSettings(m_c.vocabulary.asrHotwords()), [self](const Outcome& result) {
        if (self) {
            self->handleRecognition(result);
        }
    });

    // Runs on the capture thread: it touches nothing of ours, only the recogniser's thread-safe entry.
    // The first chunk's arrival is noted on our thread (directly when it already runs there).
    RecognitionClient* recognizer = &m_c.recognizer;
    const quint64 dictation = ++m_dictationSerial;
    auto firstSeen = std::make_shared<std::atomic_bool>(false);
    m_c.recorder.setOnPCMChunk([this, recognizer, dictation, firstSeen](const QByteArray& chunk) {
        recognizer->sendPCM(chunk);
        if (!firstSeen->exchange(true)) {
            QMetaObject::invokeMethod(this, [this, dictation] { noteFirstAudio(dictation); });
        }
        // The silence detector listens on our thread; the bytes are shared, not copied.
        QMetaObject::invokeMethod(this, [this, dictation, chunk] {
            if (dictation == m_dictationSerial) {
                m_endWatch.feed(chunk);
            }
        });
    });

    // Asked first, answered later: the sound server's answer never holds up a release.
    m_recorderStarting = true;
    m_recordingCardPending = true;
    m_c.recorder.start([self, dictation](const ErrorDescription& error) {
        if (self) {
            self->handleRecorderStarted(dictation, error);
        }
    });
    if (!isRecording()) {
        return; // refused at once: the error is shown already
    }
    if (m_recordingCardPending) {
        m_recordingCardWait.start();
    }
    // The field focused now is the one the text is for. Asked after the microphone: the question
    // goes over the session bus.
    m_c.inserter.beginDictation();
    lockPressRule();
}

void DictationPipeline::lockPressRule()
{
    m_pressRule = AppRule{};
    const quint64 serial = ++m_pressSerial;
    if (m_c.appRules == nullptr || m_c.pressWindow == nullptr) {
        return;
    }
    m_c.pressWindow->confirmActiveWindow([self = QPointer(this), serial](const WindowIdentity& window) {
        if (self && self->m_pressSerial == serial && self->m_c.appRules != nullptr) {
            self->m_c.appRules->noteWindow(window);
            self->m_pressRule = self->m_c.appRules->ruleFor(window);
        }
    });
}

void DictationPipeline::showRecordingCard()
{
    m_recordingCardWait.stop();
    if (!std::exchange(m_recordingCardPending, false) || !isRecording()) {
        return;
    }
    m_presenter.showRecording(m_state == State::LatchedRecording, m_recordingNote);
    m_c.log.write(QStringLiteral("overlay recording shown; ASR session starting"));
}

void DictationPipeline::handleRecorderStarted(quint64 dictation, const ErrorDescription& error)
{
    // A release, an Escape or a failed session that came first has stopped the recorder already.
    if (dictation != m_dictationSerial || !m_recorderStarting) {
        return;
    }
    m_recorderStarting = false;
    if (error) {
        m_c.log.write(QStringLiteral("audio recorder failed: ") + *error);
        leaveRecording(State::Idle);
        m_c.inserter.clearPreedit();
        m_c.recognizer.cancel();
        showError(*error);
        return;
    }
    m_c.log.write(QStringLiteral("audio recorder started"));
    // Saving may write to the keyring (a Secret Service round trip, slowest on the first press), so
    // it waits until capture runs. A save that fails drops what was captured, as if the microphone
    // had never opened.
    if (const ErrorDescription saveError = m_c.settings.save()) {
        m_c.log.write(QStringLiteral("settings save failed at press; recording dropped"));
        leaveRecording(State::Idle);
        m_c.recorder.stop();
        m_c.recorder.takeLastRecordingPCM();
        m_c.recognizer.cancel();
        m_c.inserter.clearPreedit();
        // The card may have come already, when the microphone was slow to answer.
        m_presenter.hideCard();
        m_presenter.showIdle();
        m_presenter.showSaveFailure(*saveError);
        return;
    }
    Q_EMIT captureStarted();
    showRecordingCard();
}

void DictationPipeline::noteFirstAudio(quint64 dictation)
{
    if (dictation == m_dictationSerial && m_state != State::Idle) {
        m_latency.firstAudio();
    }
}

void DictationPipeline::handlePartial(const QString& text)
{
    if (m_state == State::Idle) {
        return;
    }
    m_latestPartialTranscript = OutsideText::cleanForInsertion(text);
    if (m_c.settings.showInterimInField()) {
        m_c.inserter.showPreedit(m_latestPartialTranscript);
    }
    if (isProcessing()) {
        m_presenter.showInterim(m_latestPartialTranscript);
    }
}

void DictationPipeline::latch()
{
    if (m_state != State::Recording) {
        return;
    }
    setState(State::LatchedRecording);
    if (!m_recordingCardPending) {
        m_presenter.showLatched(m_recordingNote);
    }
    m_endWatch.setLatched(true);
}

void DictationPipeline::showRecordingNote(const QString& note)
{
    m_recordingNote = note;
    if (isRecording() && !m_recordingCardPending) {
        m_presenter.showRecordingNote(m_state == State::LatchedRecording, note);
    }
}

void DictationPipeline::handleRecordingEnded(RecordingEndCause cause)
{
    if (!isRecording()) {
        return;
    }
    if (cause == RecordingEndCause::Limit) {
        m_c.log.write(QStringLiteral("recording ended by its limit elapsed=") + seconds3(recordingSeconds()));
    } else {
        m_c.log.write(QStringLiteral("recording ended by silence silence=") +
                      seconds3(m_endWatch.detector().silenceSeconds()));
    }
    m_endCause = cause;
    finish();
}

QUuid DictationPipeline::storeRecording(const QString& logPrefix, double* durationOut)
{
    // Before the recorder stops: its last bytes must not end the recording a second time.
    m_endWatch.stop();
    const QDateTime startedAt = m_recordingStartedAt.value_or(m_c.clock.now());
    const double duration = m_c.recorder.stop();
    const QByteArray pcm = m_c.recorder.takeLastRecordingPCM();
    const QUuid id = m_c.history.addRecording(pcm, duration, startedAt);
    m_c.log.write(logPrefix + seconds3(duration));
    leaveRecording(State::Idle);
    m_presenter.showIdle();
    if (durationOut != nullptr) {
        *durationOut = duration;
    }
    return id;
}

void DictationPipeline::leaveRecording(State next)
{
    setState(next);
    m_recordingStartedAt.reset();
    // The recorder has been stopped (or never ran): a start still unanswered stays unanswered.
    m_recorderStarting = false;
    // Whatever ended the recording shows its own card.
    m_recordingCardPending = false;
    m_recordingCardWait.stop();
    m_endWatch.stop();
    m_recordingNote.clear();
}

void DictationPipeline::finish()
{
    if (!isRecording()) {
        return;
    }
    m_latency.released();
    double duration = 0;
    // Idle only on the way to Processing: the dictation is not over yet.
    m_settlesOnInsertion = true;
    m_activeHistoryID = storeRecording(QStringLiteral("audio recorder stopped duration="), &duration);
    m_settlesOnInsertion = false;
    if (const std::optional<RecordingEndCause> cause = std::exchange(m_endCause, std::nullopt)) {
        m_c.history.setEndedBy(*m_activeHistoryID, *cause);
    }

    if (duration < minimumRecordingSeconds) {
        m_c.log.write(QStringLiteral("recording cancelled: duration below 0.18s"));
        m_c.recognizer.cancel();
        m_c.inserter.clearPreedit();
        m_c.history.fail(*m_activeHistoryID, DictationPresenter::tooShortRecord(), QString());
        storeLatency(*m_activeHistoryID, m_latency);
        m_activeHistoryID.reset();
        m_presenter.hideCard();
        Q_EMIT dictationSettled();
        return;
    }

    setState(State::Processing);
    m_presenter.showTranscribing(m_c.settings.isPolishConfigured());
    m_c.log.write(QStringLiteral("overlay transcribing shown; finishing ASR"));
    m_c.recognizer.finish();
}

void DictationPipeline::cancel()
{
    if (!isRecording()) {
        return;
    }
    m_c.log.write(QStringLiteral("recording cancelled by Escape"));
    leaveRecording(State::Idle); // stops the end watch before the recorder's last bytes
    m_activeHistoryID.reset();
    m_latestPartialTranscript.clear();

    m_c.recorder.stop();
    m_c.recorder.takeLastRecordingPCM();
    m_c.recognizer.cancel();
    m_c.inserter.clearPreedit();
    m_presenter.showCancelled();
}

void DictationPipeline::shutdown()
{
    if (m_state == State::Idle) {
        return;
    }
    m_c.log.write(QStringLiteral("program quitting during dictation state=") +
                  (isRecording() ? QStringLiteral("recording") : QStringLiteral("processing")));
    m_c.recognizer.cancel();
    m_c.inserter.clearPreedit();
    if (isRecording()) {
        m_activeHistoryID = storeRecording(QStringLiteral("audio recorder stopped at quit duration="));
    }
    if (m_activeHistoryID) {
        // Whatever text there is already, the raw transcript or the last interim one, stays with the audio.
        const QString kept = m_pendingRawText.isEmpty() ? m_latestPartialTranscript : m_pendingRawText;
        m_c.history.fail(*m_activeHistoryID, DictationPresenter::quitRecord(), kept);
        m_activeHistoryID.reset();
    }
    setState(State::Idle);
    m_latestPartialTranscript.clear();
    m_pendingRawText.clear();
    m_presenter.showIdle();
}

void DictationPipeline::handleRecognition(const Outcome& result)
{
    if (result.isSuccess()) {
        handleTranscript(result.value(), result.servedBy());
    } else {
        handleRecognitionFailure(result.errorDescription(), result.serviceLogID());
    }
}

void DictationPipeline::handleRecognitionFailure(const QString& description, const QString& serviceLogID)
{
    m_c.log.write(QStringLiteral("recognition failed: ") + description +
                  (serviceLogID.isEmpty() ? QString() : QStringLiteral(" logid=") + serviceLogID));

    if (isRecording()) {
        // The session died while the user was still speaking: keep what was recorded.
        m_activeHistoryID =
            storeRecording(QStringLiteral("audio recorder stopped after recognition failure duration="));
    }
    setState(State::Idle);
    if (m_activeHistoryID) {
        m_c.history.fail(*m_activeHistoryID, description, m_latestPartialTranscript, serviceLogID);
        storeLatency(*m_activeHistoryID, m_latency);
        m_activeHistoryID.reset();
    }
    m_latestPartialTranscript.clear();
    m_c.inserter.clearPreedit();
    showError(description);
}

void DictationPipeline::handleTranscript(const QString& received, const QString& servedBy)
{
    m_latency.finalTranscript();
    const QString transcript = OutsideText::cleanForInsertion(received);
    m_c.log.write(QStringLiteral("recognition success characters=") + count(transcript));

    // The service may end the session before we asked it to finish. The text is still delivered;
    // nothing will recognise the rest of the running recording, so it is kept as failed.
    if (isRecording()) {
        m_settlesOnInsertion = true;
        const QUuid id = storeRecording(QStringLiteral("audio recorder stopped after session ended early duration="));
        m_settlesOnInsertion = false;
        m_c.history.fail(id, DictationPresenter::sessionEndedEarlyRecord(), QString());
    }
    if (m_activeHistoryID) {
        m_c.history.setRawTranscript(*m_activeHistoryID, transcript);
        if (!servedBy.isEmpty()) {
            m_c.history.setServedBy(*m_activeHistoryID, servedBy);
        }
    }
    m_latestPartialTranscript.clear();
    // No press may start another dictation until this text is delivered.
    setState(State::Processing);

    if (transcript.trimmed().isEmpty()) {
        finishWithText(transcript, transcript);
    } else if (!m_pressRule.polish) {
        m_c.log.write(QStringLiteral("polish skipped: the rule for %1 has it off").arg(m_pressRule.application));
        finishWithText(transcript, transcript);
    } else if (m_c.settings.isPolishConfigured()) {
        m_presenter.showPolishing();
        m_c.log.write(QStringLiteral("polish request started rawCharacters=") + count(transcript));
        const PolishSettings polish{m_c.settings.arkAPIKey(), m_c.settings.arkModelID(), m_c.polishEndpoint,
                                    m_c.vocabulary.words()};
        m_pendingRawText = transcript;
        m_latency.polishStarted();
        QPointer<DictationPipeline> self(this);
        m_c.polisher.polish(transcript, polish, [self, transcript](const Outcome& polished) {
            if (self && self->isProcessing()) {
                self->handlePolished(transcript, polished);
            }
        });
    } else {
        m_c.log.write(QStringLiteral("polish skipped: Ark API key not configured"));
        finishWithText(transcript, transcript, PolishNote::NotConfigured);
    }
}

void DictationPipeline::handlePolished(const QString& rawText, const Outcome& result)
{
    m_pendingRawText.clear();
    m_latency.polishFinished();
    if (!result.isSuccess()) {
        const QString description = result.errorDescription();
        m_c.log.write(QStringLiteral("polish failed; using raw text: ") + description);
        finishWithText(rawText, rawText, PolishNote::Failed, description);
        return;
    }
    const QString polished = OutsideText::cleanForInsertion(result.value());
    const PolishVerdict verdict = m_c.polishAcceptance.judge(rawText, polished, m_c.vocabulary.words());
    if (verdict.text) {
        if (!verdict.reason.isEmpty()) {
            m_c.log.write(QStringLiteral("polish trimmed: ") + verdict.reason);
        }
        m_c.log.write(QStringLiteral("polish success finalCharacters=") + count(*verdict.text));
        finishWithText(rawText, *verdict.text);
        return;
    }
    m_c.log.write(QStringLiteral("polish rejected: ") + verdict.reason + QStringLiteral("; using raw text"));
    finishWithText(rawText, rawText, PolishNote::Rejected);
}

void DictationPipeline::finishWithText(const QString& rawText, const QString& polishedText, PolishNote note,
                                       const QString& polishError)
{
    const QString finalText =
        m_c.finalText != nullptr ? m_c.finalText->shapeFor(polishedText, m_pressRule) : polishedText;
    m_settlesOnInsertion = true;
    setState(State::Idle);
    m_settlesOnInsertion = false;
    const std::optional<QUuid> id = std::exchange(m_activeHistoryID, std::nullopt);
    if (id) {
        // Completed before inserting, so a failed paste still leaves the text in the history.
        m_c.history.complete(*id, rawText, finalText);
    }

    m_latency.textReady();
    // The answer may come after the next dictation has begun: it carries its own timings.
    Delivery delivery{.id = id,
                      .finalText = finalText,
                      .note = note,
                      .polishError = polishError,
                      // 仅复制 in the window's rule is the copy-only setting for this dictation, and
                      // the card says so.
                      .copyOnly = m_c.settings.copyOnly() || m_pressRule.pasteKeys == AppRule::PasteKeys::CopyOnly,
                      .captureNotice = std::exchange(m_captureNotice, QString()),
                      .latency = m_latency};
    m_c.inserter.insert(finalText, delivery.copyOnly,
                        [self = QPointer(this), delivery](const ErrorDescription& error) mutable {
                            if (self) {
                                self->showInsertion(delivery, error);
                            }
                        });
}

void DictationPipeline::showInsertion(Delivery& delivery, const ErrorDescription& error)
{
    // Only a paste is timed: a copy, or text that went nowhere, has no paste time.
    if (!error && !delivery.copyOnly) {
        delivery.latency.inserted();
    }
    if (delivery.id) {
        storeLatency(*delivery.id, delivery.latency);
    }
    m_presenter.showDictationResult(delivery.finalText, error, delivery.note, delivery.polishError, delivery.copyOnly,
                                    delivery.captureNotice);
    if (m_state == State::Idle) {
        Q_EMIT dictationSettled();
    }
}

void DictationPipeline::noteCaptureNotice(const QString& text)
{
    m_c.log.write(QStringLiteral("microphone: ") + text);
    m_presenter.showCaptureNotice(text);
    if (m_state != State::Idle) {
        m_captureNotice = text;
    }
}

void DictationPipeline::storeLatency(const QUuid& id, const LatencyMeter& meter)
{
    const DictationLatency latency = meter.latency();
    m_c.log.write(LatencyMeter::logLine(latency));
    if (!latency.isEmpty()) {
        m_c.history.setLatency(id, latency);
    }
}

void DictationPipeline::handlePasteFailed(const QString& message)
{
    m_c.log.write(QStringLiteral("paste not delivered: ") + message);
    m_presenter.showPasteNotDelivered(message);
}

void DictationPipeline::showError(const QString& message)
{
    m_c.log.write(QStringLiteral("pipeline error shown: ") + message);
    if (isRecording()) {
        leaveRecording(State::Idle);
    }
    setState(State::Idle);
    m_presenter.showError(message);
}
